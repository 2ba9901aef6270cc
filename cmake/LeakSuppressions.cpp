// The leak check's suppressions of one program: what the libraries it loads
// keep of their own until the process ends. kq_leak_suppressions()
// (cmake/Testing.cmake) adds this source to a program with the kinds it
// needs; only the libraries are named, nothing of the project is suppressed.
extern "C" const char* __lsan_default_suppressions()
{
	return ""
#ifdef KQ_LEAKS_PYTHON
	       // The embedded interpreter: state that Py_FinalizeEx leaves behind
	       // (interned objects, its own module state).
	       "leak:libpython3.11.so\n"
#endif
#ifdef KQ_LEAKS_GL
	       // The driver stack behind an OpenGL context (Mesa's EGL and GLX
	       // front ends, the llvmpipe driver and its LLVM).
	       "leak:libEGL_mesa.so\n"
	       "leak:libGLX_mesa.so\n"
	       "leak:swrast_dri.so\n"
	       "leak:libgallium\n"
	       "leak:libLLVM\n"
	       "leak:libglapi.so\n"
#endif
	    ;
}
