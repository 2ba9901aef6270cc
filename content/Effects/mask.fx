<?xml version="1.0" encoding="utf-8"?>
<!-- Post-effect overlays: the mask texture (stage 0, on the coordinates its
     map channel names: 1 the moved ones) times the vertex colour,
     pre-transformed, over everything, alpha-blended. Screen vertices without
     texture coordinates (the iron sight's overlay and the reticle, whose
     attribute then reads 0 in w) take the vertex colour alone. -->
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
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="AddressU" stage="0" value="Wrap"/>
      <state name="AddressV" stage="0" value="Wrap"/>
      <vertex>
uniform int mch0;
out vec2 vUV0;
out vec4 vColour;
flat out int vTextured;
void main()
{
  gl_Position = kqScreen(kqPosition);
  vUV0 = mch0 == 1 ? kqTexCoord1.xy : kqTexCoord0.xy;
  vColour = kqDiffuse;
  vTextured = kqTexCoord0.w != 0.0 ? 1 : 0;
}
      </vertex>
      <fragment>
uniform sampler2D tex0;
in vec2 vUV0;
in vec4 vColour;
flat in int vTextured;
void main() { kqFragColor = vTextured != 0 ? texture(tex0, vUV0) * vColour : vColour; }
      </fragment>
    </pass>
  </technique>
</effect>
