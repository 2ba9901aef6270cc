// The Plotswap program.
#include "tools/plotswap/Plotswap.h"

int main(int argc, char* argv[])
{
	return plotswap::plotswap_main(argc, argv);
}
