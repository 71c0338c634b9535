/*
 * The command line's options, parsed with the usual conventions: long
 * options with "--name value" or "--name=value", short ones combined
 * ("-qv", "-j4", "-j 4"), "--" ending the options, "-" an operand.
 */
#ifndef MORVEL_TOOLS_CLI_ARGS_H
#define MORVEL_TOOLS_CLI_ARGS_H

#include <string>
#include <vector>

struct cli_args {
    bool help = false;
    bool object_streams = false;  // asked for explicitly: the compact form is the default anyway
    bool classic = false;         // the default form of the library
    bool allow_signed = false;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool deep = false;  // check --deep
    int progress = -1;  // --progress 1, --no-progress 0 (the last given wins), -1: on a terminal
    bool in_place = false;
    int jobs = 1;
    std::string out_dir;  // -o DIR; empty when not given
    // --password=PW or --password-file=FILE ("-": standard input)
    bool password_given = false;
    std::string password;
    std::string password_file;
    std::vector<std::string> operands;
};

// Parses a command's arguments (after the command name). False with the
// reason in *error for an unknown option, a missing or bad value.
bool parse_cli_args(int argc, char** argv, bool optimize_options, cli_args& out, std::string* error);

#endif
