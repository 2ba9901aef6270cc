<?xml version="1.0" encoding="utf-8"?>
<!-- Impostors: camera-facing quads showing the object's picture from the
     impostor texture; what the picture does not cover (alpha 0) is left
     out. The texture's uncovered texels are black: a filtered sample at the
     picture's edge is divided by its alpha, so that it keeps the object's
     colour. -->
<effect>
  <param name="ZBufferMode" type="int" value="1"/>
  <param name="tex0" type="texture"/>
  <technique name="t0">
    <pass>
      <state name="ZEnable" param="ZBufferMode"/>
      <state name="CullMode" value="None"/>
      <state name="Texture" stage="0" param="tex0"/>
      <state name="MinFilter" stage="0" value="Linear"/>
      <state name="MagFilter" stage="0" value="Linear"/>
      <state name="MipFilter" stage="0" value="None"/>
      <vertex>
uniform mat4 World, ViewProj;
out vec2 vUV0;
void main()
{
  gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));
  vUV0 = kqTexCoord0.xy;
}
      </vertex>
      <fragment>
uniform sampler2D tex0;
in vec2 vUV0;
void main()
{
  vec4 t = texture(tex0, vUV0);
  if (0.5 > t.a)
    discard;
  kqFragColor = vec4(t.rgb / t.a, 1.0);
}
      </fragment>
    </pass>
  </technique>
</effect>
