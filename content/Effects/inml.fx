<?xml version="1.0" encoding="utf-8"?>
<!-- Instanced copies of a prop in their fade-out zone, blended by the
     copy's alpha. Each vertex names in its second coordinate set the first
     of its copy's four constant registers: three rows of the copy's
     transposed world matrix, then its alpha. Lit as one diffuse texture is,
     by the material and the first light. -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <vertex>
uniform mat4 ViewProj;
out vec2 vUV0;
out vec3 vNormal;
out float vAlpha;
void main()
{
  int r = int(kqTexCoord1.x + 0.5);
  vec4 p = vec4(kqPosition.xyz, 1.0);
  vec3 world = vec3(dot(kqVC[r], p), dot(kqVC[r + 1], p), dot(kqVC[r + 2], p));
  gl_Position = kqToGL(ViewProj * vec4(world, 1.0));
  vNormal = vec3(dot(kqVC[r].xyz, kqNormal), dot(kqVC[r + 1].xyz, kqNormal), dot(kqVC[r + 2].xyz, kqNormal));
  vUV0 = kqTexCoord0.xy;
  vAlpha = kqVC[r + 3].x;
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
uniform sampler2D tex0;
in vec2 vUV0;
in vec3 vNormal;
in float vAlpha;
void main()
{
  vec4 t = texture(tex0, vUV0);
  kqFragColor = vec4(t.rgb * Light(vNormal), t.a * vAlpha);
}
      </fragment>
    </pass>
  </technique>
</effect>
