/*
 * Runs the ODB module's functions against the CObjectDataBase singleton and packs each answer into
 * an SResult. A null string argument returns an argument error before the database is touched. A
 * missing singleton or a failed query leaves the default result, None, while the key functions
 * answer the handle 0. ArgumentError and Integer build those two result shapes.
 */
#include "engine/odb/ODBModule.h"

#include "base/Variant.h"
#include "engine/odb/ObjectDataBase.h"

namespace odbmodule {

namespace {

SResult ArgumentError()
{
	SResult r;
	r.eKind = SResult::KIND_ARGUMENT_ERROR;
	return r;
}

SResult Integer(long value)
{
	SResult r;
	r.eKind = SResult::KIND_INTEGER;
	r.lInteger = value;
	return r;
}

}  // namespace

SResult QueryValue(long handle, const char* name)
{
	if (!name)
		return ArgumentError();
	SResult r;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	base::CVariant value;
	if (!odb || !odb->QueryValue(handle, name, value))
		return r;
	switch (value.getType()) {
	case base::CVariant::VAR_INT:
	case base::CVariant::VAR_INT64:
		r.eKind = SResult::KIND_INTEGER;
		// 64-bit values pass through int, so only their int-converted value reaches the script.
		r.lInteger = static_cast<int>(value);
		break;
	case base::CVariant::VAR_UNSIGNED:
		r.eKind = SResult::KIND_INTEGER;
		r.lInteger = static_cast<unsigned int>(value);
		break;
	case base::CVariant::VAR_FLOAT:
	case base::CVariant::VAR_DOUBLE:
		r.eKind = SResult::KIND_FLOAT;
		r.dFloat = static_cast<double>(value);
		break;
	case base::CVariant::VAR_STRING:
		r.eKind = SResult::KIND_STRING;
		r.sText = static_cast<const char*>(value);
		break;
	case base::CVariant::VAR_FLOATQUAD: {
		// The four floats are copied out, so the result no longer depends on value once this
		// function returns.
		const float* quad = value;
		r.eKind = SResult::KIND_QUAD;
		for (int i = 0; i < 4; ++i)
			r.fQuad[i] = quad[i];
		break;
	}
	default:
		break;
	}
	return r;
}

SResult OpenKey(const char* path)
{
	if (!path)
		return ArgumentError();
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	return Integer(odb ? odb->OpenKey(path) : 0);
}

SResult CloseKey(long)
{
	// Never consults the database and ignores the handle.
	SResult r;
	r.eKind = SResult::KIND_INTEGER;  // format "i"
	r.lInteger = 1;
	return r;
}

SResult OpenSubKey(long handle, const char* subPath)
{
	if (!subPath)
		return ArgumentError();
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	return Integer(odb ? odb->OpenSubKey(handle, subPath) : 0);
}

}  // namespace odbmodule
