// The child of OpenALNoDevice.DriverFailsQuietlyAndSaysWhy: opens the OpenAL
// back end's driver on OpenAL Soft's ALSA back end with the ALSA
// configuration named by the first argument, and prints what came of it.
#include "platform/sound/Audio.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
	if (argc != 2)
		return 2;
	setenv("ALSOFT_DRIVERS", "alsa", 1);
	setenv("ALSA_CONFIG_PATH", argv[1], 1);
	const audio::SProvider providers[] = {{1, "Miles Fast 2D Positional Audio"}};
	auto backend = audio::CreateOpenALBackend(providers, 1);
	const audio::HDriver driver = backend->OpenDigitalDriver(22050, 16, 2);
	printf("driver=%u none=%d error=%s\n", driver.value, backend->NoOutputDevice() ? 1 : 0, backend->LastError());
	fflush(stdout);
	// Straight out: what the libraries keep until the end is no leak of ours.
	_exit(0);
}
