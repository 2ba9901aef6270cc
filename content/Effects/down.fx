<?xml version="1.0" encoding="utf-8"?>
<!-- The post-effects' down filter: the quad covers the smaller target in clip
     coordinates (-1 .. 1), the first coordinate pair runs over the source
     (stage 0), and the second pair is the step between the source texels
     averaged: a box of 4 x 4 texels around each point. -->
<effect>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="False"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Point"/>
      <state name="MagFilter" stage="0" value="Point"/>
      <state name="AddressU" stage="0" value="Clamp"/>
      <state name="AddressV" stage="0" value="Clamp"/>
      <vertex>
out vec2 vUV;
out vec2 vStep;
void main()
{
  gl_Position = kqToGL(vec4(kqPosition.xy, 0.5, 1.0));
  vUV = kqTexCoord0.xy;
  vStep = kqTexCoord1.xy;
}
      </vertex>
      <fragment>
uniform sampler2D tex0;
in vec2 vUV;
in vec2 vStep;
void main()
{
  vec4 sum = vec4(0.0);
  // (the loops count down: the file is XML)
  for (int j = 3; j >= 0; --j)
    for (int i = 3; i >= 0; --i)
      sum += texture(tex0, vUV + (vec2(i, j) - 1.5) * vStep);
  kqFragColor = sum / 16.0;
}
      </fragment>
    </pass>
  </technique>
</effect>
