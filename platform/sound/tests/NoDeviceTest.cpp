// A machine without an audio output device: the OpenAL back end fails to
// open its driver without a word on standard error, and says that there is
// no device and why. OpenAL Soft reads its configuration once per process,
// so the case runs in the child program audio_no_device_child, on OpenAL
// Soft's ALSA back end with an ALSA configuration that defines no device
// (no sound card is reached).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
	std::ifstream in(path);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

}  // namespace

TEST(OpenALNoDevice, DriverFailsQuietlyAndSaysWhy)
{
	const fs::path folder = fs::temp_directory_path() / ("audio_no_device_" + std::to_string(getpid()));
	fs::create_directories(folder);
	const fs::path config = folder / "asound.conf", out = folder / "out.txt", err = folder / "err.txt";
	std::ofstream(config) << "# no devices\n";
	const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "audio_no_device_child";

	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(outFd, STDOUT_FILENO);
		dup2(errFd, STDERR_FILENO);
		execl(program.c_str(), program.c_str(), config.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_EQ(WEXITSTATUS(status), 0) << program;

	const std::string result = ReadText(out);
	const std::string expected = "driver=0 none=1 error=no audio output device: ";
	EXPECT_EQ(result.rfind(expected, 0), 0u) << result;
	EXPECT_GT(result.size(), expected.size() + 1) << "the reason is named: " << result;
	EXPECT_EQ(ReadText(err), "");
	fs::remove_all(folder);
}
