// The Stowview program: the command line decides whether a window is shown.
#include "tools/stowview/qt/StowviewWindow.h"

int main(int argc, char** argv)
{
	stowview::CQtWindowRunner windows(argc, argv);
	CStowviewApp app;
	return app.Run(argc, argv, &windows);
}
