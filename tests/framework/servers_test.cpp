// servers: the named servers of the configuration file, and what one of them gives a run; never a
// password.
#include <gtest/gtest.h>

#include "tests/support/cli_test.h"

namespace korv::test {
namespace {

class Servers : public CliTest {
 protected:
  Servers() {
    WriteFile(home / "pw", "hunter2\n");
    WriteFile(file,
              "[servers.old]\nurl = 'https://me:hunter2@old:8443/korv'\nuser = 'admin'\n"
              "password-file = '~/pw'\ninsecure = true\nmax-time = 2.5\n"
              "[servers.\"n\\u001bew\"]\nurl = 'http://new/'\nuser = 'admin'\n",
              0644);
  }
  const std::string file = home / "servers.toml";
  const std::string header = "Setting, Value, From\n=======, =====, ====\n";
};

TEST_F(Servers, ListsEachEntryInShortWithoutAServerOrAnyPassword) {
  EXPECT_EQ(Showing(Run({"--config", file, "servers"})),
            (Shown{0,
                   "Name, URL, User, Settings\n====, ===, ====, ========\n"
                   "n\\u001bew, http://new/, admin, (none)\n"
                   "old, https://***@old:8443/korv, admin, password-file=" +
                       home / "pw" + " insecure=true max-time=2.5\n",
                   ""}));
  EXPECT_EQ(Run({"servers"}).out, "There is no configuration file '" + home / ".config/korv-cli/" +
                                      "config.toml', so no server is named (see --config).\n");
}

TEST_F(Servers, WithAServerShowsEachSettingARunTakesAndWhereItComesFrom) {
  const std::string line = "Configuration file '" + file + "', line ";
  environment = {"KORV_CONFIG=" + file, "KORV_SERVER_URL=http://env/", "KORV_MAX_TIME=7",
                 "KORV_API_PASSWORD=hunter2"};
  EXPECT_EQ(
      Showing(Run({"--server", "old", "-u", "me", "--no-insecure", "servers"})),
      (Shown{0,
             "Server 'old' in '" + file + "'\n" + header + "url, https://***@old:8443/korv, " +
                 line + "2\nuser, me, --korv-user\n" + "password-file, " + home / "pw" + ", " +
                 line + "4\nmax-time, 2.5, " + line + "6\n",
             ""}));
  environment.push_back("KORV_SERVER=n\033ew");
  EXPECT_EQ(Run({"servers"}).out, "Server 'n\\u001bew' in '" + file + "'\n" + header + "url, " +
                                      "http://new/, " + line + "8\nuser, admin, " + line +
                                      "9\nmax-time, 7, KORV_MAX_TIME\npassword, (hidden), "
                                      "KORV_API_PASSWORD\n");
}

}  // namespace
}  // namespace korv::test
