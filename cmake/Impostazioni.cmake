# Build settings: the product's values are not known here, so every default is a
# reserved example name. A real build passes its own with -D.
set(LUMORA_URL_SITO "https://www.lumora.example" CACHE STRING "Origin of the site (https, no trailing slash)")
set(LUMORA_DOMINI "lumora.example;lumoraeorzet.test;lumora.test" CACHE STRING
    "The three product domains: main domain, second domain, product name under the second top-level domain")
set(LUMORA_IDENTIFICATORE "example.lumora.desktop" CACHE STRING "Application identifier (reverse-domain form)")
set(LUMORA_URL_INVITO_DISCORD "https://discord.example/lumora" CACHE STRING "Invitation link to the Discord server")
set(LUMORA_DISCORD_APP_ID "100000000000000001" CACHE STRING "Discord application id of the presence")
set(LUMORA_URL_ICONA_PRESENZA "https://www.lumora.example/icona-discord.png" CACHE STRING "Large image of the presence")
# Base64 of a minisign public-key file. The default key's secret half was never kept:
# a release build passes the project's own key.
set(LUMORA_CHIAVE_PUBBLICA "" CACHE STRING "Updater public key: Base64 of the two-line minisign public-key file")
