<?xml version="1.0" encoding="utf-8"?>
<!-- A diffuse texture under a light map, coloured by the vertex colour. -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="tex0" type="texture"/>
  <param name="tex1" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <state name="Texture" stage="1" param="tex1"/>
      <state name="MinFilter" stage="1" value="Linear"/>
      <state name="MagFilter" stage="1" value="Linear"/>
      <state name="MipFilter" stage="1" value="Linear"/>
      <vertex>
uniform mat4 World, ViewProj;
uniform int mch0, mch1, mch2;
out vec2 vUV0, vUV1, vUV2;
out vec3 vNormal;
out vec4 vColour;
vec2 Channel(int c) { return c == 1 ? kqTexCoord1.xy : kqTexCoord0.xy; }
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vNormal = (World * vec4(kqNormal, 0.0)).xyz;
  vUV0 = Channel(mch0);
  vUV1 = Channel(mch1);
  vUV2 = Channel(mch2);
  vColour = kqDiffuse;
}
      </vertex>
      <fragment>
uniform sampler2D tex0, tex1;
in vec2 vUV0, vUV1;
in vec4 vColour;
void main()
{
  vec4 t = texture(tex0, vUV0);
  kqFragColor = vec4(t.rgb * texture(tex1, vUV1).rgb, t.a) * vColour;
}
      </fragment>
    </pass>
  </technique>
</effect>
