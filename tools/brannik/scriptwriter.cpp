#include "scriptwriter.h"

namespace {
char g_normal_flag = 'T';
}

void normal_mode(int flag) { g_normal_flag = flag ? 'T' : 'F'; }

char normal_flag() { return g_normal_flag; }
