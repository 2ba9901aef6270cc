<?xml version="1.0" encoding="utf-8"?>
<!-- Skinned characters, one diffuse texture lit by the material and the
     first light. t0 skins in the vertex shader: the palette's matrices,
     transposed, in kqVC[4i] to kqVC[4i + 2], weighed by the SkinDeform
     shader of the draw's bone count as the processor's routines weigh
     them. t1 draws vertices the processor skinned. Both techniques read
     the same parameters (the device binds those of the technique it
     chose first). -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="tex0" type="texture"/>
  <vertexshader name="SkinDeform4">
const int N = 4;
uniform mat4 World, ViewProj;
out vec2 vUV0;
out vec3 vNormal;
void main()
{
  vec4 w = kqBlendWeight, v = vec4(kqPosition.xyz, 1.0);
  vec3 p = vec3(0.0), n = vec3(0.0);
  float alive = 1.0;
  for (int k = 0; N > k; ++k)
  {
    alive = 3 > N || w[k] > 0.0 ? alive : 0.0;
    float wk = N == 1 ? 1.0 : N == 2 ? w[k] + 0.5 * (w.z + w.w) : (w[k] + (N == 3 ? 0.3333 * w.w : 0.0)) * alive;
    int i = int(kqBlendIndices[k] + 0.5);
    if (i >= 64)
      continue;  // 255: no influence
    vec4 x = kqVC[4 * i], y = kqVC[4 * i + 1], z = kqVC[4 * i + 2];
    p += wk * vec3(dot(x, v), dot(y, v), dot(z, v));
    n += wk * vec3(dot(x.xyz, kqNormal), dot(y.xyz, kqNormal), dot(z.xyz, kqNormal));
  }
  gl_Position = kqToGL(ViewProj * (World * vec4(p, 1.0)));
  vNormal = (World * vec4(n, 0.0)).xyz;
  vUV0 = kqTexCoord0.xy;
}
  </vertexshader>
  <vertexshader name="SkinDeform3">
const int N = 3;
uniform mat4 World, ViewProj;
out vec2 vUV0;
out vec3 vNormal;
void main()
{
  vec4 w = kqBlendWeight, v = vec4(kqPosition.xyz, 1.0);
  vec3 p = vec3(0.0), n = vec3(0.0);
  float alive = 1.0;
  for (int k = 0; N > k; ++k)
  {
    alive = 3 > N || w[k] > 0.0 ? alive : 0.0;
    float wk = N == 1 ? 1.0 : N == 2 ? w[k] + 0.5 * (w.z + w.w) : (w[k] + (N == 3 ? 0.3333 * w.w : 0.0)) * alive;
    int i = int(kqBlendIndices[k] + 0.5);
    if (i >= 64)
      continue;  // 255: no influence
    vec4 x = kqVC[4 * i], y = kqVC[4 * i + 1], z = kqVC[4 * i + 2];
    p += wk * vec3(dot(x, v), dot(y, v), dot(z, v));
    n += wk * vec3(dot(x.xyz, kqNormal), dot(y.xyz, kqNormal), dot(z.xyz, kqNormal));
  }
  gl_Position = kqToGL(ViewProj * (World * vec4(p, 1.0)));
  vNormal = (World * vec4(n, 0.0)).xyz;
  vUV0 = kqTexCoord0.xy;
}
  </vertexshader>
  <vertexshader name="SkinDeform2">
const int N = 2;
uniform mat4 World, ViewProj;
out vec2 vUV0;
out vec3 vNormal;
void main()
{
  vec4 w = kqBlendWeight, v = vec4(kqPosition.xyz, 1.0);
  vec3 p = vec3(0.0), n = vec3(0.0);
  float alive = 1.0;
  for (int k = 0; N > k; ++k)
  {
    alive = 3 > N || w[k] > 0.0 ? alive : 0.0;
    float wk = N == 1 ? 1.0 : N == 2 ? w[k] + 0.5 * (w.z + w.w) : (w[k] + (N == 3 ? 0.3333 * w.w : 0.0)) * alive;
    int i = int(kqBlendIndices[k] + 0.5);
    if (i >= 64)
      continue;  // 255: no influence
    vec4 x = kqVC[4 * i], y = kqVC[4 * i + 1], z = kqVC[4 * i + 2];
    p += wk * vec3(dot(x, v), dot(y, v), dot(z, v));
    n += wk * vec3(dot(x.xyz, kqNormal), dot(y.xyz, kqNormal), dot(z.xyz, kqNormal));
  }
  gl_Position = kqToGL(ViewProj * (World * vec4(p, 1.0)));
  vNormal = (World * vec4(n, 0.0)).xyz;
  vUV0 = kqTexCoord0.xy;
}
  </vertexshader>
  <vertexshader name="SkinDeform1">
const int N = 1;
uniform mat4 World, ViewProj;
out vec2 vUV0;
out vec3 vNormal;
void main()
{
  vec4 w = kqBlendWeight, v = vec4(kqPosition.xyz, 1.0);
  vec3 p = vec3(0.0), n = vec3(0.0);
  float alive = 1.0;
  for (int k = 0; N > k; ++k)
  {
    alive = 3 > N || w[k] > 0.0 ? alive : 0.0;
    float wk = N == 1 ? 1.0 : N == 2 ? w[k] + 0.5 * (w.z + w.w) : (w[k] + (N == 3 ? 0.3333 * w.w : 0.0)) * alive;
    int i = int(kqBlendIndices[k] + 0.5);
    if (i >= 64)
      continue;  // 255: no influence
    vec4 x = kqVC[4 * i], y = kqVC[4 * i + 1], z = kqVC[4 * i + 2];
    p += wk * vec3(dot(x, v), dot(y, v), dot(z, v));
    n += wk * vec3(dot(x.xyz, kqNormal), dot(y.xyz, kqNormal), dot(z.xyz, kqNormal));
  }
  gl_Position = kqToGL(ViewProj * (World * vec4(p, 1.0)));
  vNormal = (World * vec4(n, 0.0)).xyz;
  vUV0 = kqTexCoord0.xy;
}
  </vertexshader>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <fragment>
uniform vec4 LightDirection0, MatAmb0, MatDiff0;
uniform sampler2D tex0;
in vec2 vUV0;
in vec3 vNormal;
void main()
{
  float len = length(vNormal);
  float l = len > 0.0 ? max(dot(vNormal / len, -normalize(LightDirection0.xyz + vec3(0.0, 0.0, 1e-6))), 0.0) : 1.0;
  vec4 t = texture(tex0, vUV0);
  kqFragColor = vec4(t.rgb * min(MatAmb0.rgb + MatDiff0.rgb * l, vec3(1.0)), t.a * MatDiff0.a);
}
      </fragment>
    </pass>
  </technique>
  <technique name="t1">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="Linear"/>
      <vertex>
uniform mat4 World, ViewProj;
out vec2 vUV0;
out vec3 vNormal;
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vNormal = (World * vec4(kqNormal, 0.0)).xyz;
  vUV0 = kqTexCoord0.xy;
}
      </vertex>
      <fragment>
uniform vec4 LightDirection0, MatAmb0, MatDiff0;
uniform sampler2D tex0;
in vec2 vUV0;
in vec3 vNormal;
void main()
{
  float len = length(vNormal);
  float l = len > 0.0 ? max(dot(vNormal / len, -normalize(LightDirection0.xyz + vec3(0.0, 0.0, 1e-6))), 0.0) : 1.0;
  vec4 t = texture(tex0, vUV0);
  kqFragColor = vec4(t.rgb * min(MatAmb0.rgb + MatDiff0.rgb * l, vec3(1.0)), t.a * MatDiff0.a);
}
      </fragment>
    </pass>
  </technique>
</effect>
