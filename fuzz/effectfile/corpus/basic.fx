<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="World" type="matrix" value="1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1"/>
  <param name="Tint" type="vector" value="1 0.5 0.25 1"/>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="AlphaBlendEnable" value="True"/>
      <state name="SrcBlend" value="SrcAlpha"/>
      <state name="DestBlend" value="InvSrcAlpha"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <vertex>
uniform mat4 World;
void main() { gl_Position = kqToGL(World * vec4(kqPosition.xyz, 1.0)); }
      </vertex>
      <fragment><![CDATA[
uniform vec4 Tint; uniform sampler2D tex0;
void main() { kqFragColor = Tint * texture(tex0, vec2(0.5)); if (kqFragColor.a < 0.1) discard; }
      ]]></fragment>
    </pass>
  </technique>
</effect>
