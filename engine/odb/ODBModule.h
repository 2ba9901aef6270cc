// The functions of the script module "ODB" over the object database, as plain
// functions until the script system registers them.
//
// Each function takes the arguments of its format (kODBModuleFunctions) and
// answers what the module hands back to a script: None, an integer, a float,
// a string or a tuple of four floats. A string argument that is null is an
// argument error, as a script's None is for an "s" argument. Without an
// object database every function answers None or the handle 0. Main thread
// only.
#pragma once

#include "base/String.h"

namespace odbmodule {

constexpr const char* kModuleName = "ODB";

struct SFunction
{
	const char* name;
	const char* format;  // argument formats, then ':' and the name for error texts
};

// The module's functions in registration order; it has no constants.
constexpr SFunction kODBModuleFunctions[] = {
    {"QueryValue", "ls:QueryValue"},
    {"OpenKey", "s:OpenKey"},
    {"CloseKey", "l:CloseKey"},
    {"OpenSubKey", "ls:OpenSubKey"},
};

struct SResult
{
	enum EKind
	{
		KIND_ARGUMENT_ERROR,  // the arguments do not fit the format
		KIND_NONE,
		KIND_INTEGER,  // format "l"
		KIND_FLOAT,    // "f"
		KIND_STRING,   // "s"
		KIND_QUAD,     // "ffff"
	};

	EKind eKind = KIND_NONE;
	long lInteger = 0;
	double dFloat = 0.0;
	base::CString sText;
	float fQuad[4] = {};
};

// The value by its type: int, unsigned and 64-bit values as an integer (the
// value converted to int or unsigned), float and double as a float, a string,
// a quad or vector as four floats; None when missing or empty.
SResult QueryValue(long handle, const char* name);
// The key handle, 0 when there is none.
SResult OpenKey(const char* path);
// 1; the handle stays usable.
SResult CloseKey(long handle);
SResult OpenSubKey(long handle, const char* subPath);

}  // namespace odbmodule
