// Helpers of the game-database tests: a fresh database per test, a
// recorder of handler calls, and the assertion watch.
#pragma once

#include "base/tests/AssertWatch.h"
#include "engine/gdb/CGameDataBase.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gdbtest {

struct SCall
{
	int tag;
	gdb::EgdbEvent event;
	gdb::PropertyId id;
	long param;
	bool operator==(const SCall& o) const { return tag == o.tag && event == o.event && id == o.id && param == o.param; }
};

// A handler whose user pointer is one of these records every call.
struct SRecorder
{
	int tag = 0;
	std::vector<SCall>* calls = nullptr;
	std::function<void(gdb::EgdbEvent, gdb::PropertyId)> action;

	static void Callback(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param)
	{
		SRecorder* self = static_cast<SRecorder*>(user);
		self->calls->push_back({self->tag, event, id, param});
		if (self->action)
			self->action(event, id);
	}
};

struct SDatabase : ::testing::Test
{
	SDatabase() : db(std::make_unique<gdb::CGameDataBase>()) {}

	gdb::FolderId Folder(const char* name, gdb::FolderId parent = 0) { return db->CreateFolder(parent, name); }
	int Record(gdb::EGDB_DATATYPEFCC fcc, int tag)
	{
		recorders.push_back(std::make_unique<SRecorder>());
		recorders.back()->tag = tag;
		recorders.back()->calls = &calls;
		return db->RegisterEventHandler(fcc, recorders.back().get(), SRecorder::Callback);
	}
	SRecorder& Recorder(int tag)
	{
		for (auto& r : recorders)
			if (r->tag == tag)
				return *r;
		return *recorders.front();
	}

	std::unique_ptr<gdb::CGameDataBase> db;
	std::vector<SCall> calls;
	std::vector<std::unique_ptr<SRecorder>> recorders;
};

}  // namespace gdbtest
