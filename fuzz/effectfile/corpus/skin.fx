<effect name="skin">
  <vertexshader name="SkinDeform4">void main() { gl_Position = kqScreen(kqPosition); }</vertexshader>
  <vertexshader name="PosNrmUV1">void main() { gl_Position = kqScreen(kqPosition + kqVC[4]); }</vertexshader>
  <technique name="t0"><pass><fragment>void main() { kqFragColor = vec4(1.0); }</fragment></pass></technique>
  <technique name="t1">
    <pass><state name="CullMode" value="CW"/><fragment>void main() { kqFragColor = vec4(0.5); }</fragment></pass>
    <pass><state name="FogStart" value="12.5"/><state name="ColorWriteEnable" value="0x7"/><fragment>void main() { kqFragColor = vec4(0.0); }</fragment></pass>
  </technique>
</effect>
