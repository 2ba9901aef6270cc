<?xml version="1.0" encoding="utf-8"?>
<!-- Stencil shadows, the back faces of the shadow volumes: where they lie
     in front of the scene they count the stencil up. Nothing but the
     stencil is written; the counts wrap, so a pixel inside a volume ends at
     a value other than 0 whichever way the volumes are wound. -->
<effect>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="CW"/>
      <state name="ZEnable" value="True"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="ZFunc" value="LessEqual"/>
      <state name="AlphaBlendEnable" value="False"/>
      <state name="ColorWriteEnable" value="0"/>
      <state name="FogEnable" value="False"/>
      <state name="StencilEnable" value="True"/>
      <state name="StencilFunc" value="Always"/>
      <state name="StencilFail" value="Keep"/>
      <state name="StencilZFail" value="Keep"/>
      <state name="StencilPass" value="Incr"/>
      <vertex>
uniform mat4 World, ViewProj;
void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0))); }
      </vertex>
      <fragment>
void main() { kqFragColor = vec4(0.0); }
      </fragment>
    </pass>
  </technique>
</effect>
