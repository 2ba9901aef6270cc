<?xml version="1.0" encoding="utf-8"?>
<!-- A bump map that darkens what lies below by its light (t0 with the normalisation cube map, t1 without cube maps). -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="cub0" type="texture"/>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="DestColor"/>
      <state name="DestBlend" value="Zero"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <state name="Texture" stage="1" param="cub0"/>
      <vertex>
uniform mat4 World, ViewProj;
uniform int mch0;
out vec2 vUV0;
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vUV0 = mch0 == 1 ? kqTexCoord1.xy : kqTexCoord0.xy;
}
      </vertex>
      <fragment>
uniform vec4 LightDirection0;
uniform sampler2D tex0;
uniform samplerCube cub0;
in vec2 vUV0;
void main()
{
  vec3 n = texture(tex0, vUV0).rgb * 2.0 - 1.0;
  vec3 l = texture(cub0, -LightDirection0.xyz + vec3(0.0, 0.0, 1e-6)).rgb * 2.0 - 1.0;
  kqFragColor = vec4(vec3(clamp(dot(n, l), 0.0, 1.0)), 1.0);
}
      </fragment>
    </pass>
  </technique>
  <technique name="t1">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="DestColor"/>
      <state name="DestBlend" value="Zero"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <vertex>
uniform mat4 World, ViewProj;
uniform int mch0;
out vec2 vUV0;
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vUV0 = mch0 == 1 ? kqTexCoord1.xy : kqTexCoord0.xy;
}
      </vertex>
      <fragment>
uniform vec4 LightDirection0;
uniform sampler2D tex0;
in vec2 vUV0;
void main()
{
  vec3 n = texture(tex0, vUV0).rgb * 2.0 - 1.0;
  vec3 l = normalize(-LightDirection0.xyz + vec3(0.0, 0.0, 1e-6));
  kqFragColor = vec4(vec3(clamp(dot(n, l), 0.0, 1.0)), 1.0);
}
      </fragment>
    </pass>
  </technique>
</effect>
