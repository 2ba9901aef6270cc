<?xml version="1.0" encoding="utf-8"?>
<!-- Textured HUD quads: the texture of stage 0 times the vertex colour,
     pre-transformed, over everything, alpha-blended. -->
<effect>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Point"/>
      <state name="MagFilter" stage="0" value="Point"/>
      <vertex>
out vec4 vColour;
out vec2 vUV;
void main() { gl_Position = kqScreen(kqPosition); vColour = kqDiffuse; vUV = kqTexCoord0.xy; }
      </vertex>
      <fragment>
uniform sampler2D tex0;
in vec4 vColour;
in vec2 vUV;
void main() { kqFragColor = texture(tex0, vUV) * vColour; }
      </fragment>
    </pass>
  </technique>
</effect>
