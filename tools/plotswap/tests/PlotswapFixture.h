// Helpers of the Plotswap tests: a temporary folder per test, files in it,
// and a run of the tool in-process with its two streams kept.
#pragma once

#include "tools/plotswap/Plotswap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plotswap_test {

struct SResult
{
	int status = -1;
	std::string out;
	std::string err;
};

class CPlotswapTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	// The folder with a trailing '/', as the tool forms paths.
	const std::string& Dir() const { return m_dir; }
	std::string Path(const std::string& name) const { return m_dir + name; }
	void Write(const std::string& name, const std::string& content = "") const;
	std::string Read(const std::string& name) const;
	bool Exists(const std::string& name) const;
	void MakeFolder(const std::string& name) const;
	// Entry names of the folder (or of one below it), sorted.
	std::vector<std::string> Files(const std::string& sub = "") const;

	// Runs Plotswap with these arguments after the program name.
	SResult Run(const std::vector<std::string>& args, plotswap::SPlotswapIo io = plotswap::SPlotswapIo()) const;

private:
	std::string m_dir;
};

// Makes the test's folder the current one while it lives.
class CCurrentFolder
{
public:
	explicit CCurrentFolder(const std::string& dir);
	~CCurrentFolder();

private:
	std::string m_previous;
};

}  // namespace plotswap_test
