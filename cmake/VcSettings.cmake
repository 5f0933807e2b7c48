# Values that the program must not carry as constants in its code: they are
# build settings, overridable at configure time (-DVC_SETTING_...=...).
set(VC_SETTING_APP_IDENTIFIER "app.vellumcraft.desktop" CACHE STRING "Application identifier (reverse domain)")
set(VC_SETTING_MAKER_SITE_URL "https://vellumcraft.app" CACHE STRING "Address of the maker's web site")
set(VC_SETTING_UPDATE_ENDPOINT "https://updates.vellumcraft.app/vellumcraft/latest/latest.json" CACHE STRING "Update manifest address")
set(VC_SETTING_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNEU3QTJDOUQxRjBCMzY4NQpSV1NGTmdzZm5TeDZUZ0ZoVVRHMnZ2SG9ETXlJRjF3ZHJIRkNkb2pJTlNqTkE4UHQzMnhyTmxRTQo=" CACHE STRING "Updater public key (Base64 of a minisign public key file)")
set(VC_SETTING_URL_SCOPE_HOSTS "github.com,gitlab.com,chatgpt.com,accounts.google.com" CACHE STRING "Comma-separated hosts the main window may open (GitHub, GitLab, ChatGPT, Google sign-in)")
set(VC_SETTING_NETWORK_ALLOWLIST "" CACHE STRING "Default outbound host allowlist of the URL gate (comma separated)")
set(VC_SETTING_GITHUB_CLIENT_ID "" CACHE STRING "GitHub OAuth client identifier")
set(VC_SETTING_GITLAB_CLIENT_ID "" CACHE STRING "GitLab OAuth client identifier")
set(VC_SETTING_GITLAB_CLIENT_SECRET "" CACHE STRING "GitLab OAuth client secret")
set(VC_SETTING_GAME_ACCESS_PASSWORD "" CACHE STRING "Password of the game menu's development access")
