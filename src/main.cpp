#include "app/start.h"

int main() { pemola::app::run(); }
