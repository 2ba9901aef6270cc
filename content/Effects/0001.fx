<?xml version="1.0" encoding="utf-8"?>
<!-- HUD quads in their vertex colour: pre-transformed, over everything, alpha-blended. -->
<effect>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <vertex>
out vec4 vColour;
void main() { gl_Position = kqScreen(kqPosition); vColour = kqDiffuse; }
      </vertex>
      <fragment>
in vec4 vColour;
void main() { kqFragColor = vColour; }
      </fragment>
    </pass>
  </technique>
</effect>
