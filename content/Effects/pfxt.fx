<?xml version="1.0" encoding="utf-8"?>
<!-- Post-effect overlays that show their render target: the target (stage 1,
     on the plain grid coordinates) times the vertex colour, pre-transformed,
     over everything, alpha-blended. -->
<effect>
  <param name="tex1" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <state name="Texture" stage="1" param="tex1"/>
      <state name="MinFilter" stage="1" value="Linear"/>
      <state name="MagFilter" stage="1" value="Linear"/>
      <state name="AddressU" stage="1" value="Clamp"/>
      <state name="AddressV" stage="1" value="Clamp"/>
      <vertex>
out vec2 vUV;
out vec4 vColour;
void main()
{
  gl_Position = kqScreen(kqPosition);
  vUV = kqTexCoord0.xy;
  vColour = kqDiffuse;
}
      </vertex>
      <fragment>
uniform sampler2D tex1;
in vec2 vUV;
in vec4 vColour;
void main() { kqFragColor = texture(tex1, vUV) * vColour; }
      </fragment>
    </pass>
  </technique>
</effect>
