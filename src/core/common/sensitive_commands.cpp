// Passwords that a position gives away rather than a name: the password of a connection address, the
// argument after a command's password option, the password column of .netrc and .pgpass lines. Each
// value must be a literal (not "$DB_PASS", "<password>" or a prompt for one).

#include "core/common/sensitive_rule.h"

namespace sensitive::rules {

namespace {

// A command word, then up to 200 characters to the option, on the same line or on lines it continues
// with a backslash at their end.
#define COMMAND(words) "(?<![A-Za-z0-9_\\-])(?:" words ")[ \\t](?:\\\\\\n|[^\\n]){0,200}?(?<=[ \\t])"

}  // namespace

Table commands() {
    return {
        {QStringLiteral(R"((?<![A-Za-z0-9+.\-])[A-Za-z][A-Za-z0-9+.\-]{1,20}+://[^\s:/@"'<>]{0,64}+:)"
                        R"(([^\s/@"'<>]{1,128}+)@)"),
         "connection_string", literal_group(1), "://"},
        {QStringLiteral(COMMAND("mysql|mysqldump|mysqladmin|mariadb") R"(-p(["']?)([^\s"'\-][^\s"']*+))"),
         "command_password", literal_group(2), "mysql|mariadb", -1, false},
        {QStringLiteral(COMMAND("docker|podman|nerdctl|helm") R"(-p[ \t]*+(["']?)([^\s"'\-][^\s"']*+))"),
         "command_password", literal_group(2), "docker|podman|nerdctl|helm", -1, false},
        {QStringLiteral(R"((?<![A-Za-z0-9_])sshpass[ \t]++-p[ \t]*+(["']?)([^\s"']++))"), "command_password",
         literal_group(2), "sshpass"},
        {QStringLiteral(COMMAND("redis-cli") R"(-a[ \t]++(["']?)([^\s"']++))"), "command_password",
         literal_group(2), "redis-cli", -1, false},
        {QStringLiteral(
             COMMAND("curl|wget|http") R"((?:-u|--user|-a|--auth)[ \t]*+(["']?)[^\s:"']++:([^\s"']++))"),
         "command_password", literal_group(2), "curl|wget|http", -1, false},
        // --password X, --api-key X, --token=X ("--password-stdin" is another option)
        {QStringLiteral(R"((?i)(?<![A-Za-z0-9_\-])--?(?:password|passwd|pass|pwd|api[_\-]?key|token|)"
                        R"x(auth[_\-]?token|access[_\-]?token|secret|client[_\-]?secret|secret[_\-]?key))x"
                        R"((?![A-Za-z0-9_\-])(?:[ \t]++|=)(["']?)([^\s"']++))"),
         "command_password", literal_group(2), "pass|pwd|key|token|secret"},
        // .netrc: machine host login user password secret
        {QStringLiteral(R"((?<![A-Za-z0-9_])login[ \t]++[^\s]++[ \t]++password[ \t]++(["']?)([^\s"']++))"),
         "netrc_password", literal_group(2), "login"},
        // The same as the entry of a .netrc file, one field a line
        {QStringLiteral(
             R"((?<![A-Za-z0-9_])machine[ \t]++\S++\s++login\s++\S++\s++password[ \t]++(["']?)([^\s"']++))"),
         "netrc_password", literal_group(2), "machine", -1, false},
        // .pgpass: host:port:database:user:password
        {QStringLiteral(R"((?<![A-Za-z0-9_.:\-])(?:[A-Za-z*][A-Za-z0-9.\-]*+|[0-9]{1,3}(?:\.[0-9]{1,3}){3}))"
                        R"(:(?:[0-9]{1,5}|\*):[^:\s]++:[^:\s]++:([^\s:]++)(?!\S))"),
         "pgpass_password", literal_group(1), ":"},
    };
}

#undef COMMAND

}  // namespace sensitive::rules
