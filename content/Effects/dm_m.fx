<?xml version="1.0" encoding="utf-8"?>
<!-- A diffuse texture and a detail texture (twice their product), lit. -->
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
uniform vec4 LightDirection0, MatAmb0, MatDiff0;
vec3 Light(vec3 normal)
{
  float len = length(normal);
  float l = len > 0.0 ? max(dot(normal / len, -normalize(LightDirection0.xyz + vec3(0.0, 0.0, 1e-6))), 0.0) : 1.0;
  return min(MatAmb0.rgb + MatDiff0.rgb * l, vec3(1.0));
}
uniform sampler2D tex0, tex1;
in vec2 vUV0, vUV1;
in vec3 vNormal;
void main()
{
  vec4 t = texture(tex0, vUV0);
  vec3 c = min(t.rgb * texture(tex1, vUV1).rgb * 2.0, vec3(1.0));
  kqFragColor = vec4(c * Light(vNormal), t.a * MatDiff0.a);
}
      </fragment>
    </pass>
  </technique>
</effect>
