// The sub-commands of grumblefern-archive. Each takes the arguments after its own name
// (argv[0] is the sub-command) and returns the process exit status.
#pragma once

// x ARCHIVE NAME [-p PASSWORD] [-o FILE]: one entry, to the file or to standard output.
int runExtract(int argc, char** argv);

// l ARCHIVE: the entries' names, sizes, methods, versions and flags.
int runList(int argc, char** argv);

// a ARCHIVE FILE... [options]: writes an archive (present when the packer is built in).
int runAdd(int argc, char** argv);
