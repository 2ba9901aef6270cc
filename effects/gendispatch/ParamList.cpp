// The ordered name/value pairs of commands and read references.
#include "effects/gendispatch/GENCmdDispatch.h"

#include <cstring>
#include <new>
#include <strings.h>

using namespace gendispatch;

T_GENERIC_PARAM* T_GENERIC_PARAM_LIST::Add(const char* name, const char* value)
{
	// Empty names or values are turned away as well as null ones, so the list never holds an empty
	// pair.
	if (!name || !value || !name[0] || !value[0])
		return nullptr;
	const size_t nameLength = strlen(name), valueLength = strlen(value);
	if (nameLength > static_cast<size_t>(kParamNameChars) || valueLength > static_cast<size_t>(kParamValueChars))
		return nullptr;
	std::unique_ptr<T_GENERIC_PARAM> pair(new (std::nothrow) T_GENERIC_PARAM);
	if (!pair)
		return nullptr;
	// Both lengths were checked against the buffers above, so copying the terminator always fits.
	memcpy(pair->name, name, nameLength + 1);
	memcpy(pair->value, value, valueLength + 1);
	m_Pairs.push_back(std::move(pair));
	return m_Pairs.back().get();
}

const char* T_GENERIC_PARAM_LIST::Find(const char* name) const
{
	if (!name)
		return nullptr;
	// Letter case is ignored and the first match wins, so a later pair of the same name is never
	// found.
	for (const auto& pair : m_Pairs)
		if (strcasecmp(pair->name, name) == 0)
			return pair->value;
	return nullptr;
}
