<?xml version="1.0" encoding="utf-8"?>
<!-- The shadow map, its casters: each caster drawn in white into its spot of
     the map (cleared black), as the sun sees it. Neither depth nor culling:
     the spot holds the caster's outline whichever way it is turned. -->
<effect>
  <technique name="t0">
    <pass>
      <state name="CullMode" value="None"/>
      <state name="ZEnable" value="False"/>
      <state name="ZWriteEnable" value="False"/>
      <state name="AlphaBlendEnable" value="False"/>
      <state name="ColorWriteEnable" value="15"/>
      <state name="FogEnable" value="False"/>
      <vertex>
uniform mat4 World, ViewProj;
void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0))); }
      </vertex>
      <fragment>
void main() { kqFragColor = vec4(1.0); }
      </fragment>
    </pass>
  </technique>
</effect>
