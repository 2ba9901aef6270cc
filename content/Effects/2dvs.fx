<?xml version="1.0" encoding="utf-8"?>
<!-- Vector lines: each line is a quad of its two ends, each doubled, so it is
     drawn as its edges (wire-frame fill), both sides, over everything, in the
     vertex colour. Screen lines come pre-transformed and carry the renderer's
     reciprocal w (100, never 1); scene lines have no w, which reads as 1. -->
<effect>
  <technique name="t0">
    <pass>
      <state name="FillMode" value="Wireframe"/>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="False"/>
      <vertex>
uniform mat4 World, ViewProj;
out vec4 vColour;
void main()
{
  if (kqPosition.w == 1.0)
    gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  else
    gl_Position = kqScreen(kqPosition);
  vColour = kqDiffuse;
}
      </vertex>
      <fragment>
in vec4 vColour;
void main() { kqFragColor = vColour; }
      </fragment>
    </pass>
  </technique>
</effect>
