// KorvathQuarrow: the game client.
#include "launcher/Launcher.h"

int main(int argc, char** argv)
{
	return launcher::LauncherMain(argc, argv, false);
}
