// Small text helpers of the runs for disk paths ("/") and logical paths ("\").
#pragma once

#include <string>

namespace stowview {

// A logical folder ends with "\"; the empty one is the pack root.
inline std::string LogicalFolder(const std::string& logical)
{
	return !logical.empty() && logical.back() == '\\' ? logical : logical + "\\";
}

// A disk folder without its trailing separator, as the pack rows show it.
inline std::string RowPath(const std::string& folder)
{
	return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// ASCII letters folded, as the pack library compares names.
inline std::string FoldCase(std::string text)
{
	for (char& c : text)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return text;
}

// The folder part of a path, with its separator ("" when there is none), and its last name.
inline void SplitAt(const std::string& path, char separator, std::string& folder, std::string& name)
{
	const size_t at = path.rfind(separator);
	folder = at == std::string::npos ? std::string() : path.substr(0, at + 1);
	name = at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace stowview
