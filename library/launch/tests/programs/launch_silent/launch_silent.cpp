// A program that carries the launch probe's manifest but ends at once, before it receives its
// launch call: its launcher must still get an answer.
#define VORN_TEXT(x) #x
#define VORN_STRING(x) VORN_TEXT(x)

// clang-format off
asm(".pushsection .vorn_command,\"\",@progbits\n"
    ".balign 32\n"
    ".incbin \"" VORN_STRING(VORN_SILENT_MANIFEST) "\"\n"
    ".popsection\n");
// clang-format on

int main() {
    return 7;
}
