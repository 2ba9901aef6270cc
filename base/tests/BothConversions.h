// A parameterised test that runs once with the SSE2 flag of osGlobal off
// ("X87") and once with it on ("SSE2"), so that both float-to-integer
// conversions must give the same results; the flag is restored after each
// run. A suite derives its own fixture and instantiates it with
//   INSTANTIATE_TEST_SUITE_P(Both, Suite, testing::Values(false, true), BothConversionsName);
#pragma once

#include "base/Global.h"

#include <gtest/gtest.h>

#include <string>

class CBothConversions : public testing::TestWithParam<bool>
{
protected:
	void SetUp() override
	{
		m_bSaved = base::osGlobal.bSSE2;
		base::osGlobal.bSSE2 = GetParam();
	}
	void TearDown() override { base::osGlobal.bSSE2 = m_bSaved; }
	bool m_bSaved = false;
};

inline std::string BothConversionsName(const testing::TestParamInfo<bool>& info)
{
	return info.param ? "SSE2" : "X87";
}
