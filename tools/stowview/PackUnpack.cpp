// Verification and unpacking of CStowviewDlg.
//
// The verification compares every content file with the pack just written,
// and with nothing else. Unpacking writes the numbered packs of the pack's
// folder into the game folder, but only below the content folder: packs are
// outside input, so every listed name is checked before it is joined, a file
// outside the content folder is refused, and the target is walked without
// following a link (see DiskWalk.h).
#include "tools/stowview/StowviewDlg.h"

#include "bundlo/BundloContext.h"
#include "tools/stowview/PathText.h"

#include <memory>
#include <vector>

using stowview::CTargetFolder;
using stowview::EEntryKind;
using stowview::SDiskEntry;

namespace {

constexpr size_t kExtractChunkBytes = 64 * 1024;

// The pack's folder, with its separator, and its file name.
std::string FolderOf(const std::string& path)
{
	std::string folder, name;
	stowview::SplitAt(path, '/', folder, name);
	return folder.empty() ? std::string("./") : folder;
}

std::string NameOf(const std::string& path)
{
	std::string folder, name;
	stowview::SplitAt(path, '/', folder, name);
	return name;
}

}  // namespace

// --- Verification ---

void CStowviewDlg::Verify()
{
	if (!m_bDifferential)
		VerifyFull();
}

void CStowviewDlg::VerifyFull()
{
	std::string game, content;
	if (!GameAndContent(game, content, true))
		return;
	CBundloContext reader;
	AttachLog(reader);
	RefreshExcluded();
	if (!reader.AddPackFile(m_sPackPath.c_str()))
		AddFailure("Mounting pack", NameOf(m_sPackPath), FolderOf(m_sPackPath), "");
	SetStatus("Verifying files ...");
	VerifyFolder(reader, "\\", game, content);
	if (InGui())
		m_pReport->SetProgressPos(0);
}

void CStowviewDlg::VerifyFolder(CBundloContext& reader, const std::string& logical, const std::string& source,
                                const std::string& content)
{
	const std::string folder = EnsureTrailingSeparator(source);
	const std::string L = stowview::LogicalFolder(logical);
	std::vector<SDiskEntry> entries;
	if (!ListDiskFolder(folder, m_Excluded, entries)) {
		AddFailure("Reading folder", "", folder, L);
		return;
	}
	const bool inContent = IsInContentFolder(folder, content);
	for (const SDiskEntry& e : entries) {
		if (e.kind == EEntryKind::kFolder) {
			VerifyFolder(reader, L + e.name, folder + e.name, content);
		} else if (e.kind == EEntryKind::kFile && inContent) {
			const bool ok = CompareWithPack(reader, L + e.name, folder + e.name) == 0;
			AddRow(ok ? "Verify: OK" : "Verify: Failed", e.name, folder, L, !ok);
		}
	}
}

// --- Unpacking ---

void CStowviewDlg::Unpack()
{
	std::string game, content;
	if (!StartRun(game, content, false))
		return;
	const std::string packFolder = FolderOf(m_sPackPath);
	CBundloContext reader;
	AttachLog(reader);
	reader.AddPackFilePath(packFolder.c_str());
	if (!reader.AddPackFileChain(m_sPackPrefix.c_str())) {
		AddFailure("Mounting packs", m_sPackPrefix + "*.pak", packFolder, "");
		return;
	}
	if (InGui())
		StartProgress(CountPackedFiles(reader, "\\"));
	SetStatus("Unpacking files ...");
	CTargetFolder root;
	if (root.OpenRoot(game)) {
		AddRow("Created", "", game, "");
		UnpackFolder(reader, "\\", game, content, &root);
	} else {
		AddFailure("Created: " + root.Error(), "", game, "");
	}
	if (InGui())
		m_pReport->SetProgressPos(0);
}

int CStowviewDlg::CountPackedFiles(CBundloContext& reader, const std::string& logical)
{
	if (!reader.ChangeDirectory(logical.c_str()))
		return 0;
	int count = 0;
	FindFileData record{};
	for (uint32_t pos = reader.GetFirstFile(&record); pos != 0; pos = reader.GetNextFile(pos, &record)) {
		if (record.isFolder) {
			count += CountPackedFiles(reader, logical + record.name + "\\");
			reader.ChangeDirectory(logical.c_str());
		} else {
			++count;
		}
	}
	return count;
}

void CStowviewDlg::UnpackFolder(CBundloContext& reader, const std::string& logical, const std::string& destination,
                                const std::string& content, CTargetFolder* target)
{
	if (!reader.ChangeDirectory(logical.c_str()))
		return;
	FindFileData record{};
	for (uint32_t pos = reader.GetFirstFile(&record); pos != 0; pos = reader.GetNextFile(pos, &record)) {
		const std::string N = record.name;
		if (!stowview::IsPlainEntryName(N)) {
			AddRow("Refused", N, destination, logical, true);
			continue;
		}
		if (record.isFolder) {
			const std::string sub = destination + N + "/";
			// Only the folders on the way to the content folder and below it are made.
			std::unique_ptr<CTargetFolder> child;
			if (target && (IsInContentFolder(sub, content) || IsInContentFolder(content, sub))) {
				child = std::make_unique<CTargetFolder>();
				if (child->OpenChild(*target, N)) {
					AddRow("Created", "", sub, "");
				} else {
					AddFailure("Created: " + child->Error(), "", sub, "");
					child.reset();
				}
			}
			UnpackFolder(reader, logical + N + "\\", sub, content, child.get());
			reader.ChangeDirectory(logical.c_str());
			continue;
		}
		if (!IsInContentFolder(destination, content))
			AddRow("Refused", N, destination, logical, true);
		else if (!target || ExtractEntry(reader, logical + N, *target, N) != stowview::kWritten)
			AddFailure("Unpacked", N, destination, logical);
		else
			AddRow("Unpacked", N, destination, logical);
		if (InGui())
			m_pReport->StepProgress();
	}
}

int CStowviewDlg::ExtractEntry(CBundloContext& reader, const std::string& logicalPath, CTargetFolder& target,
                               const std::string& name)
{
	// The entry is opened first: nothing on disk changes when it cannot be.
	Bundlo::IFileHandle* handle = reader.open(logicalPath.c_str(), Bundlo::kAccessRead);
	if (!handle)
		return stowview::kSourceFailed;
	const int64_t size = reader.getSize(handle);
	const int result = target.ReplaceFile(name, [&](int fd) {
		std::vector<char> buffer(kExtractChunkBytes);
		for (uint64_t left = size > 0 ? static_cast<uint64_t>(size) : 0; left > 0;) {
			const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kExtractChunkBytes));
			if (reader.fread(buffer.data(), 1, n, handle) != static_cast<int>(n))
				return static_cast<int>(stowview::kSourceFailed);
			if (!stowview::WriteFully(fd, buffer.data(), n))
				return static_cast<int>(stowview::kTargetFailed);
			left -= n;
		}
		return static_cast<int>(stowview::kWritten);
	});
	reader.fclose(handle);
	return result;
}
