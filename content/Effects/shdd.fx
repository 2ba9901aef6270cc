<?xml version="1.0" encoding="utf-8"?>
<!-- Stencil shadows, the darkening: one black screen quad, alpha-blended
     over the pixels whose stencil count is not 0, which it then clears. -->
<effect>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <state name="ColorWriteEnable" value="15"/>
      <state name="FogEnable" value="False"/>
      <state name="StencilEnable" value="True"/>
      <state name="StencilFunc" value="NotEqual"/>
      <state name="StencilRef" value="0"/>
      <state name="StencilFail" value="Keep"/>
      <state name="StencilZFail" value="Keep"/>
      <state name="StencilPass" value="Replace"/>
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
