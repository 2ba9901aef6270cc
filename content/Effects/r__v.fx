<?xml version="1.0" encoding="utf-8"?>
<!-- A reflection added to what lies below, scaled by the vertex colour. -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="One"/>
      <state name="DestBlend" value="One"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <vertex>
uniform mat4 World, View, ViewProj, mat0;
uniform int mch1;
out vec2 vReflect, vUV1;
out vec4 vColour;
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vec3 n = (View * (World * vec4(kqNormal, 0.0))).xyz;
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0, 0.0, -1.0);
  vReflect = (mat0 * vec4(n.xy, 0.0, 1.0)).xy;
  vUV1 = mch1 == 1 ? kqTexCoord1.xy : kqTexCoord0.xy;
  vColour = kqDiffuse;
}
      </vertex>
      <fragment>
uniform sampler2D tex0;
in vec2 vReflect;
in vec4 vColour;
void main() { kqFragColor = vec4(texture(tex0, vReflect).rgb * vColour.rgb * vColour.a, 1.0); }
      </fragment>
    </pass>
  </technique>
</effect>
