/*
 * Hands every command-line argument, program name first, to the application's run.
 */
#include "app/start.h"

int main(int argc, char** argv) { pemola::app::run(std::vector<std::string>(argv, argv + argc)); }
