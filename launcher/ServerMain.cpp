// KorvathQuarrowServer: the dedicated server, headless.
#include "launcher/Launcher.h"

int main(int argc, char** argv)
{
	return launcher::LauncherMain(argc, argv, true);
}
