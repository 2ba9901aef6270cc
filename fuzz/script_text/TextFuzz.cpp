// Bytes -> str -> bytes is the identity, for every byte sequence; a text
// argument takes exactly the texts without a NUL character, unchanged.
#include "script/ScriptInternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	// Pre-initialisation has to come before Py_InitializeFromConfig; UTF-8 mode fixes the encoding
	// Python uses for its byte conversions.
	PyPreConfig preConfig;
	PyPreConfig_InitIsolatedConfig(&preConfig);
	preConfig.utf8_mode = 1;
	if (PyStatus_Exception(Py_PreInitialize(&preConfig)))
		abort();
	PyConfig config;
	PyConfig_InitIsolatedConfig(&config);
	config.site_import = 0;
	// Python leaves the process's signal handlers as they are.
	config.install_signal_handlers = 0;
	config.pathconfig_warnings = 0;
	PyConfig_SetBytesString(&config, &config.home, KQ_PYTHON_HOME);
	const PyStatus status = Py_InitializeFromConfig(&config);
	// The config's strings are freed whether or not start-up worked, so the status is checked only
	// afterwards.
	PyConfig_Clear(&config);
	if (PyStatus_Exception(status))
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* bytes = reinterpret_cast<const char*>(data);
	PyObject* text = script::TextToPython(bytes, size);
	if (!text)
		abort();
	PyObject* back = script::PythonToBytes(text);
	if (!back || static_cast<size_t>(PyBytes_GET_SIZE(back)) != size || memcmp(PyBytes_AS_STRING(back), bytes, size) != 0)
		abort();
	Py_DECREF(back);

	const bool hasNul = memchr(bytes, 0, size) != nullptr;
	{
		script::STextArg arg;
		const int taken = script::TextArg(text, &arg);
		// A text with a NUL byte must be refused (0); any other text is taken (1).
		if (taken != (hasNul ? 0 : 1))
			abort();
		// A taken text must also be NUL-terminated right after its size bytes.
		if (taken && (static_cast<size_t>(arg.length) != size || memcmp(arg.text, bytes, size) != 0 || arg.text[size]))
			abort();
		// Clears any Python error a refusal set, so the next input starts without one.
		PyErr_Clear();
	}
	Py_DECREF(text);
	return 0;
}
