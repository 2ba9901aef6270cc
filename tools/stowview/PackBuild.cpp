// The pack runs of CStowviewDlg: a full pack stores every content file; a
// differential pack stores what is new or changed against the numbered packs
// already in the game folder and deleted markers for what is gone.
//
// A run writes a temporary pack beside the pack path, mounts it when the
// walk is done and renames it over the pack only when nothing failed, so a
// failed run leaves the old pack as it was.
#include "tools/stowview/StowviewDlg.h"

#include "bundlo/BundloContext.h"
#include "tools/stowview/PathText.h"
#include "tools/stowview/Trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using stowview::EEntryKind;
using stowview::SDiskEntry;
using stowview::FoldCase;
using stowview::LogicalFolder;
using stowview::RowPath;
using stowview::SplitAt;

namespace {

// Size of each pair of buffers that CompareWithPack reads and compares at a time.
constexpr size_t kCompareChunkBytes = 64 * 1024;

// Sets the writer's current folder to an absolute logical folder, creating
// the folders the new pack does not have yet.
bool EnterWriterFolder(CBundloContext& writer, const std::string& folder)
{
	// Fast path when the writer already has the whole folder.
	if (writer.WriterChangeDirectory(folder.c_str()))
		return true;
	// Otherwise walks down from the root one part at a time, entering or creating each:
	// "\\maps\\old" gives "maps", then "old".
	if (!writer.WriterChangeDirectory("\\"))
		return false;
	for (size_t start = 1; start < folder.size();) {
		size_t end = folder.find('\\', start);
		if (end == std::string::npos)
			end = folder.size();
		const std::string name = folder.substr(start, end - start);
		start = end + 1;
		// Empty parts, as from a doubled "\\", are skipped.
		if (name.empty() || writer.WriterChangeDirectory(name.c_str()))
			continue;
		if (!writer.WriterAddDirectory(name.c_str()) || !writer.WriterChangeDirectory(name.c_str()))
			return false;
	}
	return true;
}

}  // namespace

struct CStowviewDlg::SDifferential
{
	// Keyed by logical path as the pack spells it. The walk removes every entry it matches, so
	// what remains names packed files that were not found on disk.
	PackedFileTable table;
	// Mounts the existing packs; it has to stay open through the walk, because CompareWithPack
	// reads packed bytes from it.
	CBundloContext reader;
	// Logical paths stored by this run, letters folded: the pack library
	// compares names so, and a marker of such a name would hide the new entry.
	std::set<std::string> stored;
};

void CStowviewDlg::Pack()
{
	if (m_bDifferential)
		PackDifferential();
	else
		PackFull();
}

void CStowviewDlg::PackFull()
{
	std::string game, content;
	if (!StartRun(game, content, true))
		return;
	CBundloContext writer;
	if (!BeginPack(writer, content))
		return;
	AddFolderToPack(writer, "", game, content);
	FinishPack(writer);
}

void CStowviewDlg::PackDifferential()
{
	std::string game, content;
	if (!StartRun(game, content, true))
		return;
	// Named now, whatever path the settings held: it must be the next
	// number of the game folder, never one of the packs compared against.
	m_sPackPath = NextPackPath(game, m_sPackPrefix);
	SDifferential diff;
	AttachLog(diff.reader);
	if (!CollectPackedFiles(diff))
		return;
	WriteLogDate(EarliestPackDate(game + "korvath*.pak"));
	CBundloContext writer;
	if (!BeginPack(writer, content))
		return;
	// The walk must run first: WriteDeletedEntries relies on the unmatched table entries and the
	// stored set that the walk leaves.
	AddFolderToDifferentialPack(writer, "", game, content, diff);
	WriteDeletedEntries(writer, diff);
	FinishPack(writer);
}

// --- The temporary pack ---

bool CStowviewDlg::BeginPack(CBundloContext& writer, const std::string& content)
{
	AttachLog(writer);
	const std::string temp = TempPackPath();
	std::string folder, name;
	SplitAt(temp, '/', folder, name);
	// A temporary left from an earlier run is removed first; a missing one is fine.
	if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
		AddFailure(std::string("Writing pack: ") + strerror(errno), name, RowPath(folder), "");
		return false;
	}
	if (!writer.OpenWriter(temp.c_str(), PackFlags())) {
		AddFailure("Writing pack: the file cannot be created", name, RowPath(folder), "");
		return false;
	}
	// Refreshed once the temporary exists, because excluded identities are only taken from files
	// that exist.
	RefreshExcluded();
	if (InGui())
		StartProgress(CountFiles(content));
	SetStatus("Copying files ...");
	return true;
}

void CStowviewDlg::FinishPack(CBundloContext& writer)
{
	// Updated and closed before the check below mounts the temporary.
	writer.WriterUpdate();
	writer.CloseWriter();
	if (InGui())
		m_pReport->SetProgressPos(0);
	const std::string temp = TempPackPath();
	std::string folder, name;
	SplitAt(m_sPackPath, '/', folder, name);
	if (m_bFailed) {
		AddFailure("Writing pack: not written after the failures above", name, RowPath(folder), "");
	} else {
		// The written pack must mount before it may replace the old one.
		CBundloContext check;
		AttachLog(check);
		if (!check.AddPackFile(temp.c_str()))
			AddFailure("Writing pack: the written pack does not mount", name, RowPath(folder), "");
		else if (rename(temp.c_str(), m_sPackPath.c_str()) != 0)
			AddFailure(std::string("Writing pack: ") + strerror(errno), name, RowPath(folder), "");
	}
	if (m_bFailed)
		unlink(temp.c_str());
	// The temporary is now gone or has become the pack, so the excluded identities are taken
	// again.
	RefreshExcluded();
}

// --- The walk ---

int CStowviewDlg::CountFiles(const std::string& folder)
{
	int count = 0;
	CountFolder(EnsureTrailingSeparator(folder), count);
	return count;
}

void CStowviewDlg::CountFolder(const std::string& folder, int& count)
{
	std::vector<SDiskEntry> entries;
	ListDiskFolder(folder, m_Excluded, entries);
	for (const SDiskEntry& e : entries) {
		SetStatus("Counting files ... [" + std::to_string(count) + "] [" + folder + e.name + "]");
		if (e.kind == EEntryKind::kFolder)
			CountFolder(folder + e.name + "/", count);
		else if (e.kind == EEntryKind::kFile)
			++count;
	}
}

void CStowviewDlg::AddFolderToPack(CBundloContext& writer, const std::string& logical, const std::string& source,
                                   const std::string& content)
{
	AddFolder(writer, logical, source, content, nullptr);
}

void CStowviewDlg::AddFolderToDifferentialPack(CBundloContext& writer, const std::string& logical,
                                               const std::string& source, const std::string& content,
                                               SDifferential& diff)
{
	AddFolder(writer, logical, source, content, &diff);
}

void CStowviewDlg::AddFolder(CBundloContext& writer, const std::string& logical, const std::string& source,
                             const std::string& content, SDifferential* diff)
{
	const std::string folder = EnsureTrailingSeparator(source);
	const std::string L = LogicalFolder(logical);
	const std::string F = RowPath(folder);
	// Outside the content folder, only folders are added and walked; files, unstorable names and
	// special files there pass silently.
	const bool inContent = IsInContentFolder(folder, content);
	std::vector<SDiskEntry> entries;
	if (!ListDiskFolder(folder, m_Excluded, entries)) {
		AddFailure("Reading folder", "", F, L);
		return;
	}
	const uint32_t mode = EntryMode();
	// The pack library compares names without regard to case: of two disk
	// names that differ only so, the pack could keep one.
	std::set<std::string> files, folders;
	for (const SDiskEntry& e : entries) {
		const std::string& N = e.name;
		// Checked separately for folders and files: of "Map.dat" and "map.DAT", the later-listed
		// one fails and is skipped.
		if (e.kind == EEntryKind::kFolder || (e.kind == EEntryKind::kFile && inContent)) {
			if (!(e.kind == EEntryKind::kFolder ? folders : files).insert(FoldCase(N)).second) {
				AddFailure("Adding: another name differs from it only in letter case", N, F, L);
				continue;
			}
		}
		switch (e.kind) {
		case EEntryKind::kFolder:
			// A folder that cannot be added or entered is not walked.
			if (!writer.WriterAddDirectory(N.c_str()) || !writer.WriterChangeDirectory(N.c_str())) {
				AddFailure("Adding directory", N, F, L);
				break;
			}
			AddRow("Adding directory", N, F, L);
			AddFolder(writer, L + N, folder + N, content, diff);
			// Going back to the parent makes the writer's current folder match L again for the
			// next entries.
			writer.WriterChangeDirectory("..");
			break;
		case EEntryKind::kLink:
			AddRow("Skipping link", N, F, L);
			break;
		case EEntryKind::kUnstorable:
			if (inContent)
				AddFailure("Adding: the name cannot be stored in a pack", N, F, L);
			break;
		case EEntryKind::kSpecial:
			if (inContent)
				AddRow("Skipping special file", N, F, L);
			break;
		case EEntryKind::kExcluded:
			break;
		case EEntryKind::kFile: {
			if (!inContent)
				break;
			// 0 means the packed copy is identical, so the file is skipped; any other result
			// stores it.
			if (diff && CheckPackedFile(L + N, folder + N, *diff) == 0) {
				AddRow("Skipping file", N, F, L);
			} else if (writer.WriterAddFile(N.c_str(), (folder + N).c_str(), mode)) {
				AddRow("Adding file", N, F, L);
				if (diff)
					diff->stored.insert(FoldCase(L + N));
			} else {
				AddFailure("Adding file", N, F, L);
			}
			if (InGui())
				m_pReport->StepProgress();
			break;
		}
		}
	}
}

// --- Differential matching ---

bool CStowviewDlg::CollectPackedFiles(SDifferential& diff)
{
	std::string folder, name;
	SplitAt(m_sPackPath, '/', folder, name);
	// The existing packs are looked for in the folder of the new pack path.
	diff.reader.AddPackFilePath(folder.c_str());
	if (!diff.reader.AddPackFileChain(m_sPackPrefix.c_str())) {
		AddFailure("Mounting packs", m_sPackPrefix + "*.pak", RowPath(folder), "");
		return false;
	}
	// The chain ends at the first missing number: packs after a gap would
	// never mount, neither here nor in the game.
	const int mounted = diff.reader.GetNum();
	// With m_nPackNumber 4, packs 1 to 3 must mount; if only 2 mount, "3" is reported missing.
	if (mounted < m_nPackNumber - 1) {
		AddFailure("Numbering packs: missing", m_sPackPrefix + std::to_string(mounted + 1) + ".pak", RowPath(folder), "");
		return false;
	}
	// More packs mounted than the number expects is reported as a letter-case mismatch of the
	// names.
	if (mounted > m_nPackNumber - 1) {
		AddFailure("Numbering packs: names differ from the prefix in letter case", m_sPackPrefix + "*.pak",
		           RowPath(folder), "");
		return false;
	}
	SetStatus("Collecting packed files ...");
	// The disk path mirrors the logical one below the pack folder and serves only the report rows.
	CollectPackedFolder(diff.table, diff.reader, "\\", folder);
	if (InGui())
		m_pReport->SetProgressPos(0);
	return true;
}

void CStowviewDlg::CollectPackedFolder(PackedFileTable& table, CBundloContext& reader, const std::string& logical,
                                       const std::string& disk)
{
	// A folder that cannot be entered is skipped without a row.
	if (!reader.ChangeDirectory(logical.c_str()))
		return;
	FindFileData record{};
	for (uint32_t pos = reader.GetFirstFile(&record); pos != 0; pos = reader.GetNextFile(pos, &record)) {
		const std::string N = record.name;
		char line[512];
		if (record.isFolder) {
			// snprintf cuts a line longer than the 512-byte buffer.
			snprintf(line, sizeof line, "Change Dir : %-80s [%-120s]\n", (logical + N).c_str(), (disk + N).c_str());
			stowview::Trace(line);
			CollectPackedFolder(table, reader, logical + N + "\\", disk + N + "/");
			// The recursion changed the reader's current folder, so the parent is entered again
			// before GetNextFile goes on from pos.
			reader.ChangeDirectory(logical.c_str());
		} else {
			snprintf(line, sizeof line, "Add File   : %-80s [%-120s]\n", (logical + N).c_str(), (disk + N).c_str());
			stowview::Trace(line);
			table[logical + N] = PackedFilePair{logical + N, disk + N};
		}
	}
}

int CStowviewDlg::CheckPackedFile(const std::string& logicalPath, const std::string& diskPath, SDifferential& diff)
{
	// The lookup keeps letter case: a file renamed only in case is not found and is stored as new,
	// and its folded entry in stored keeps the old name from a marker.
	const auto it = diff.table.find(logicalPath);
	if (it == diff.table.end())
		return 1;
	const std::string packed = it->second.logical;
	// The entry is erased whether the contents match or not, so a changed file is stored again but
	// never marked deleted.
	diff.table.erase(it);
	return CompareWithPack(diff.reader, packed, diskPath) == 0 ? 0 : 1;
}

int CStowviewDlg::CompareWithPack(CBundloContext& reader, const std::string& logicalPath, const std::string& diskPath)
{
	// O_NONBLOCK keeps a FIFO put here since the listing from blocking the open, and fstat then
	// refuses anything but a regular file.
	const int fd = open(diskPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return 1;
	struct stat st{};
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return 1;
	}
	Bundlo::IFileHandle* handle = reader.open(logicalPath.c_str(), Bundlo::kAccessRead);
	if (!handle) {
		close(fd);
		return 2;
	}
	// Different sizes give 2 without reading any bytes.
	int result = reader.getSize(handle) == static_cast<int64_t>(st.st_size) ? 0 : 2;
	std::vector<char> disk(kCompareChunkBytes), packed(kCompareChunkBytes);
	// The loop ends at the first chunk that differs or fails to read in full.
	for (uint64_t left = static_cast<uint64_t>(st.st_size); result == 0 && left > 0;) {
		const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kCompareChunkBytes));
		if (stowview::ReadFully(fd, disk.data(), n) != static_cast<ssize_t>(n) ||
		    reader.fread(packed.data(), 1, n, handle) != static_cast<int>(n) || memcmp(disk.data(), packed.data(), n) != 0)
			result = 2;
		left -= n;
	}
	reader.fclose(handle);
	close(fd);
	return result;
}

void CStowviewDlg::WriteDeletedEntries(CBundloContext& writer, SDifferential& diff)
{
	// Left in the table means packed but not met on disk in the walk, unless a case variant of the
	// name was stored.
	for (const auto& [key, pair] : diff.table) {
		if (diff.stored.count(FoldCase(pair.logical)))
			continue;
		std::string folder, name, physical, diskName;
		SplitAt(pair.logical, '\\', folder, name);
		SplitAt(pair.disk, '/', physical, diskName);
		// Each marker goes into its own logical folder: "\\maps\\old.dat" gives "\\maps" and
		// "old.dat".
		if (EnterWriterFolder(writer, folder) && writer.WriterAddDeletedFile(name.c_str()))
			AddRow("Deleting", name, physical, folder);
		else
			AddFailure("Deleting", name, physical, folder);
	}
	// Emptied, so a second call writes no markers.
	diff.table.clear();
}
