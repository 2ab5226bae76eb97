// SPDX-License-Identifier: GPL-3.0-or-later
// The manual page and the bash completion, made from the command table at build time.
#include "cli/Cli.h"

#include <cstdio>
#include <set>
#include <vector>

namespace qm::cli {

namespace {

// Text for roff: a backslash is doubled, a leading dot or quote is protected, '-' is a minus, and the arrow of
// the journal's labels is roff's own glyph, any other character beyond ASCII its code point, so that the page
// stays ASCII.
std::string roff(std::string_view text) {
    // The arrow's bytes are matched as a whole before the lead-byte test below, because its first
    // byte also lies in that test's range and would otherwise be written as a code point.
    constexpr std::string_view arrow = "\xE2\x86\x92";
    std::string out;
    // True at the start and after each newline: roff takes a line that begins with a dot or an
    // apostrophe as a request, so only there is such a character protected.
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // substr clips at the end of the text, so a few trailing bytes that only begin the arrow
        // do not match it.
        if (text.substr(i, arrow.size()) == arrow) {
            out += "\\(->";
            // Steps over the rest of the arrow; the loop's ++i passes its first byte.
            i += arrow.size() - 1;
            lineStart = false;
            continue;
        }
        // 0xC2 to 0xF4 are the UTF-8 lead bytes; the value of the lead byte gives the sequence
        // length: 0xF0 and up four bytes, 0xE0 and up three, else two.
        if (static_cast<unsigned char>(c) >= 0xC2 && static_cast<unsigned char>(c) <= 0xF4) {
            // Any other character beyond ASCII by its code point, which groff draws (\[u00E9]).
            const std::size_t length = static_cast<unsigned char>(c) >= 0xF0   ? 4
                                       : static_cast<unsigned char>(c) >= 0xE0 ? 3
                                                                               : 2;
            // The mask keeps the lead byte's payload bits (0x1F, 0x0F or 0x07 for two, three or
            // four bytes), and each following byte adds six bits. For C3 A9: 0xC3 & 0x1F is 3,
            // then (3 << 6) | (0xA9 & 0x3F) is 0xC0 | 0x29, which is 0xE9, written as \[u00E9].
            char32_t code = static_cast<unsigned char>(c) & (0x3F >> (length - 1));
            // The bound on i + k stops at the end of the text, so a sequence cut short is built
            // from the bytes that are there.
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            // The largest code four bytes can build needs six hex digits, so the longest result is
            // ten characters plus the terminator; %04X pads a smaller code to four digits.
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\[u%04X]", static_cast<unsigned>(code));
            out += hex;
            // Skips the sequence's remaining bytes; if the text ended early, the loop's own bound
            // ends it.
            i += length - 1;
            lineStart = false;
            continue;
        }
        // \& is a zero-width character, so the dot or apostrophe is no longer first on the line
        // and prints as text.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // \e prints a backslash, and \- makes groff draw a minus sign rather than a hyphen.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // Only a newline sets lineStart again; every other character written clears it.
        lineStart = c == '\n';
    }
    return out;
}

// A one-letter name gets a single dash and any other name two. With a value name, .BI alternates
// bold and italic: the option is bold and, after the quoted blank, its value italic, so slot with
// N gives .BI "\-\-slot " N.
std::string optionLine(const Option& o) {
    std::string line = ".TP\n.B " + roff((o.name.size() == 1 ? "-" : "--") + std::string(o.name));
    if (!o.valueName.empty())
        line =
            ".TP\n.BI \"" + roff((o.name.size() == 1 ? "-" : "--") + std::string(o.name)) + " \" " + roff(o.valueName);
    return line + "\n" + roff(o.help) + "\n";
}

} // namespace

// The page is a fixed header, then the global options, then each command, then fixed sections; all
// text from the command table passes through roff().
std::string manualPage() {
    std::string page = ".TH QUILLMARK-CLI 1 \"December 2026\" \"" + roff(versionText()) +
                       "\" \"User Commands\"\n"
                       ".SH NAME\nquillmark-cli \\- the command-line companion of Quillmark\n"
                       ".SH SYNOPSIS\n.B quillmark-cli\n.RB [ \\-C\n.IR DIR ]\n.RB [ \\-\\-passphrase\\-fd\n.IR N ]\n"
                       ".I COMMAND\n.RI [ ARGS ]\n.br\n.B quillmark-cli help\n.RI [ COMMAND ]\n.br\n"
                       ".B quillmark-cli \\-\\-version\n"
                       ".SH DESCRIPTION\nWorks on the Quillmark database with the program's own settings, reads it as "
                       "the program does and saves through the same safe save. Commands that write take the "
                       "database's lock first and are refused while another program holds it. Arguments are checked "
                       "before anything is read;\n.B \\-\\-\nends the options.\n.I NAME\nis a display name: first "
                       "names, one blank, last name. Everything printed from a stored or typed text shows control "
                       "characters escaped.\n"
                       ".SH WHERE THE DATABASE IS\nIn the folder that\n.B QUILLMARK_DIR\nnames, when it is set (the "
                       "desktop's menu entry sets it to\n.IR ${XDG_DATA_HOME:\\-~/.local/share}/Quillmark ).\n"
                       "Otherwise in the current folder, or in\n.IR DIR\nwith\n.BR \\-C .\nWhen the current folder "
                       "has no database and the desktop's folder exists (its database made or not yet),\n.B "
                       "quillmark\\-cli\nuses that folder and says so on standard error;\n.B \\-C .\nworks in the "
                       "current folder instead.\n"
                       ".SH OPTIONS\n";
    // The global options come first, in the order globalOptions() gives them.
    for (const Option& o : globalOptions())
        page += optionLine(o);
    page += ".SH COMMANDS\n";
    // Commands appear in the order commands() gives them, each as a tagged paragraph headed by its
    // synopsis.
    for (const Command* c : commands()) {
        page += ".TP\n.B " + roff(c->synopsis) + "\n" + roff(c->help);
        // A help text may end without a newline, and the next request must begin its own line.
        if (page.back() != '\n') page += "\n";
        // Only a command that has a words function gets the list of words its wordsArgument
        // accepts, indented between .RS and .RE.
        if (c->words) {
            page += ".RS\n.I " + roff(c->wordsArgument) + "\nis one of:\n";
            for (const ArgumentWord& w : c->words())
                page += ".TP\n.B " + roff(w.word) + "\n" + roff(w.meaning) + "\n";
            page += ".RE\n";
        }
        // Each option is wrapped in its own .RS and .RE, so that it is indented under its command.
        for (const Option& o : c->options)
            page += ".RS\n" + optionLine(o) + ".RE\n";
    }
    // The numbers listed here are the values of ExitCode: kDone, kRefused, kUsage and kUnreadable.
    page += ".SH EXIT STATUS\n.TP\n0\nDone.\n.TP\n1\nNot found, refused (the database in use, a duplicate name, a full "
            "table, a capacity that does not hold every profile), or imported with values changed.\n.TP\n2\nUsage "
            "error.\n.TP\n3\nThe database could not be read completely (or a sealed one could not be opened), the "
            "settings cannot be read, a save failed, or the output could not be written.\n"
            ".SH ENVIRONMENT\n.TP\n.B QUILLMARK_DIR\nThe folder of the database (see above).\n.TP\n.B XDG_CONFIG_HOME\n"
            "Where the settings file lives:\n.IR $XDG_CONFIG_HOME/Corvane/Quillmark.ini .\n.TP\n.B XDG_DATA_HOME\n"
            "Where the desktop's folder lives.\n"
            ".SH FILES\nSee\n.BR quillmark (1).\n.SH SEE ALSO\n.BR quillmark (1)\n";
    return page;
}

namespace {

// The arguments of the synopsis's first form, in order: "score NAME COUNTER" gives NAME at 0, COUNTER at 1.
std::vector<std::string_view> synopsisArguments(const Command& c) {
    // Only the form before the first '|' is read. "config [NAME [VALUE]] [--force]" has no '|',
    // and each of its words starts with '[', so it gives no arguments and no nameAt.
    std::string_view form = c.synopsis.substr(0, c.synopsis.find('|')); // "print NAME|--slot N --pdf FILE"
    std::vector<std::string_view> arguments;
    // The search starts at the first blank, so the command's own name is never counted.
    for (std::size_t at = form.find(' '); at != std::string_view::npos;) {
        const std::size_t end = form.find(' ', at + 1);
        // When no blank follows, npos as the length takes the rest of the form.
        const std::string_view argument = form.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        // Options and bracketed parts are skipped, so an index counts only the plain argument
        // words; the script compares it with its count of such words typed so far.
        if (!argument.starts_with('-') && !argument.starts_with('[')) arguments.push_back(argument);
        at = end;
    }
    return arguments;
}

} // namespace

// Builds the command names and one shell case line per command from the table; the fixed script
// text below counts the words typed and chooses what to offer.
std::string bashCompletion() {
    std::string names, cases;
    for (const Command* c : commands()) {
        names += (names.empty() ? "" : " ") + std::string(c->name);
        // Every command accepts --help and --passphrase-fd. valued lists, separated by '|', the
        // options that take a value, so the script can skip the word after them when counting
        // arguments.
        std::string options = "--help --passphrase-fd", valued = "--passphrase-fd";
        for (const Option& o : c->options) {
            options += " --" + std::string(o.name);
            if (!o.valueName.empty()) valued += "|--" + std::string(o.name);
        }
        // Each case line only sets shell variables (opts, valued, and nameAt, wordsAt and words
        // where they apply) for the script to read.
        cases += "        " + std::string(c->name) + ") opts=\"" + options + "\" valued=\"" + valued + "\"";
        const std::vector<std::string_view> arguments = synopsisArguments(*c);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // Both tests run for each argument, so one command can set both nameAt and wordsAt.
            if (arguments[i] == "NAME") cases += " nameAt=" + std::to_string(i);
            if (c->words && arguments[i] == c->wordsArgument) {
                std::string words;
                for (const ArgumentWord& w : c->words())
                    words += (words.empty() ? "" : " ") + w.word;
                cases += " wordsAt=" + std::to_string(i) + " words=\"" + words + "\"";
            }
        }
        cases += " ;;\n";
    }
    std::string global;
    // Global options get one or two dashes by the same rule as optionLine, and are offered only
    // before a command word is typed.
    for (const Option& o : globalOptions())
        global += (global.empty() ? "" : " ") + std::string(o.name.size() == 1 ? "-" : "--") + std::string(o.name);
    // A NAME is offered from the database's own list, read as `list` prints it; with an empty passphrase
    // descriptor a sealed database gives no names rather than a prompt in the middle of a completion.
    // Each name is offered as the shell must read it back: quoted with printf %q, or within the quote typed.
    return "# bash completion for quillmark-cli, made from its command table\n"
           "_quillmark_cli_names() {\n"
           "    local line name quoted\n"
           "    COMPREPLY=()\n"
           "    while IFS= read -r line; do\n"
           "        name=${line#*$'\\t'}\n"
           "        printf -v quoted '%q' \"$name\"\n"
           "        if [[ $quoted == \"$cur\"* ]]; then\n"
           "            COMPREPLY+=(\"$quoted\")\n"
           "        elif [[ ${cur:0:1} == [\\\"\\'] && $name == \"${cur:1}\"* ]]; then\n"
           "            COMPREPLY+=(\"${cur:0:1}$name${cur:0:1}\")\n"
           "        fi\n"
           "    done < <(\"${COMP_WORDS[0]}\" \"${dir[@]}\" --passphrase-fd 3 list 3</dev/null 2>/dev/null)\n"
           "}\n"
           "_quillmark_cli() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i opts valued=\n"
           "    local nameAt= wordsAt= words= slot= ended= count=0\n"
           "    local -a dir=()\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "            -C) dir=(-C \"${COMP_WORDS[i+1]}\"); ((i++)) ;;\n"
           "            --passphrase-fd) ((i++)) ;;\n"
           "            -*) ;;\n"
           "            *) cmd=${COMP_WORDS[i]}; break ;;\n"
           "        esac\n"
           "    done\n"
           "    case $prev in\n"
           "        -C) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
           "        --pdf) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "        --format) COMPREPLY=($(compgen -W \"json csv\" -- \"$cur\")); return ;;\n"
           "        --slot|--passphrase-fd) return ;;\n"
           "    esac\n"
           "    if [ -z \"$cmd\" ]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           global + " help " + names +
           "\" -- \"$cur\")); return\n"
           "    fi\n"
           "    case $cmd in\n" +
           cases + "        help) opts=\"" + names +
           "\" ;;\n"
           "        *) opts= ;;\n"
           "    esac\n"
           "    # The command's arguments before this one; --slot N stands for NAME.\n"
           "    for ((i++; i < COMP_CWORD; i++)); do\n"
           "        if [ -n \"$ended\" ]; then ((count++)); continue; fi\n"
           "        case ${COMP_WORDS[i]} in\n"
           "            --) ended=1 ;;\n"
           "            --slot) slot=1; ((i++)) ;;\n"
           "            -*) [[ \"|$valued|\" == *\"|${COMP_WORDS[i]}|\"* ]] && ((i++)) ;;\n"
           "            *) ((count++)) ;;\n"
           "        esac\n"
           "    done\n"
           "    [ -n \"$slot\" ] && [ -n \"$nameAt\" ] && ((count++))\n"
           "    if [[ -n $ended || $cur != -* ]]; then\n"
           "        if [ \"$count\" = \"$nameAt\" ]; then _quillmark_cli_names; return; fi\n"
           "        if [ \"$count\" = \"$wordsAt\" ]; then COMPREPLY=($(compgen -W \"$words\" -- \"$cur\")); return; "
           "fi\n"
           "    fi\n"
           "    case $cmd in\n"
           "        config) [[ $cur != -* ]] && [ \"$prev\" = config ] && opts=\"$opts DatabaseName XORPass Crypt "
           "Compress MaxProfiles\" ;;\n"
           "        import) [[ $cur != -* ]] && { COMPREPLY=($(compgen -f -- \"$cur\")); return; } ;;\n"
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "}\n"
           "complete -F _quillmark_cli quillmark-cli\n";
}

} // namespace qm::cli
