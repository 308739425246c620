// Passwords that a position gives away rather than a name: the password of a connection address, the
// argument after a command's password option, the password column of .netrc and .pgpass lines. Each
// value must be a literal (not "$DB_PASS", "<password>" or a prompt for one).

#include "core/common/sensitive_rule.h"

namespace sensitive::rules {

namespace {

// A command word, then up to 200 characters of the same line to the option.
#define COMMAND(words) "(?<![A-Za-z0-9_\\-])(?:" words ")[ \\t][^\\n]{0,200}?(?<=[ \\t])"

}  // namespace

Table commands() {
    return {
        {QStringLiteral(R"((?<![A-Za-z0-9+.\-])[A-Za-z][A-Za-z0-9+.\-]{1,20}+://[^\s:/@"'<>]{0,64}+:)"
                        R"(([^\s/@"'<>]{1,128}+)@)"),
         "connection_string", literal_group(1), "://"},
        {QStringLiteral(COMMAND("mysql|mysqldump|mysqladmin|mariadb") R"(-p(["']?)([^\s"'\-][^\s"']*+))"),
         "command_password", literal_group(2), "mysql|mariadb"},
        {QStringLiteral(COMMAND("docker|podman|nerdctl|helm") R"(-p[ \t]*+(["']?)([^\s"'\-][^\s"']*+))"),
         "command_password", literal_group(2), "docker|podman|nerdctl|helm"},
        {QStringLiteral(R"((?<![A-Za-z0-9_])sshpass[ \t]++-p[ \t]*+(["']?)([^\s"']++))"), "command_password",
         literal_group(2), "sshpass"},
        {QStringLiteral(COMMAND("redis-cli") R"(-a[ \t]++(["']?)([^\s"']++))"), "command_password",
         literal_group(2), "redis-cli"},
        {QStringLiteral(COMMAND("curl|wget|http") R"((?:-u|--user)[ \t]*+(["']?)[^\s:"']++:([^\s"']++))"),
         "command_password", literal_group(2), "curl|wget|http"},
        // --password X, --api-key X, --token=X ("--password-stdin" is another option)
        {QStringLiteral(R"((?i)(?<![A-Za-z0-9_\-])--?(?:password|passwd|pass|pwd|api[_\-]?key|token|)"
                        R"x(auth[_\-]?token|access[_\-]?token|secret|client[_\-]?secret|secret[_\-]?key))x"
                        R"((?![A-Za-z0-9_\-])(?:[ \t]++|=)(["']?)([^\s"']++))"),
         "command_password", literal_group(2), "pass|pwd|key|token|secret"},
        // .netrc: machine host login user password secret
        {QStringLiteral(R"((?<![A-Za-z0-9_])login[ \t]++[^\s]++[ \t]++password[ \t]++(["']?)([^\s"']++))"),
         "netrc_password", literal_group(2), "login"},
        // .pgpass: host:port:database:user:password
        {QStringLiteral(R"((?<![A-Za-z0-9_.:\-])(?:[A-Za-z*][A-Za-z0-9.\-]*+|[0-9]{1,3}(?:\.[0-9]{1,3}){3}))"
                        R"(:(?:[0-9]{1,5}|\*):[^:\s]++:[^:\s]++:([^\s:]++)(?!\S))"),
         "pgpass_password", literal_group(1), ":"},
    };
}

#undef COMMAND

}  // namespace sensitive::rules
