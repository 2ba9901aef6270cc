<?xml version="1.0" encoding="utf-8"?>
<!-- The shadow map's decals: the terrain under a caster darkened where its
     spot of the map (stage 0) is white, by the vertex alpha; depth tested,
     no depth writes. The blob material draws its round texture the same way. -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <state name="CullMode" value="None"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="AddressU" stage="0" value="Clamp"/>
      <state name="AddressV" stage="0" value="Clamp"/>
      <vertex>
uniform mat4 World, ViewProj;
out vec2 vUV0;
out vec4 vColour;
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vUV0 = kqTexCoord0.xy;
  vColour = kqDiffuse;
}
      </vertex>
      <fragment>
uniform sampler2D tex0;
in vec2 vUV0;
in vec4 vColour;
void main() { kqFragColor = vec4(0.0, 0.0, 0.0, 0.6 * texture(tex0, vUV0).r * vColour.a); }
      </fragment>
    </pass>
  </technique>
</effect>
