# Build settings: the product's values are not known here, so every default is a
# reserved example name. A real build passes its own with -D.
set(LUMORA_URL_SITO "https://www.lumora.example" CACHE STRING "Origin of the site (https, no trailing slash)")
set(LUMORA_DOMINI "lumora.example;lumoraeorzet.test;lumora.test" CACHE STRING
    "The three product domains: main domain, second domain, product name under the second top-level domain")
set(LUMORA_IDENTIFICATORE "example.lumora.desktop" CACHE STRING "Application identifier (reverse-domain form)")
set(LUMORA_URL_INVITO_DISCORD "https://discord.example/lumora" CACHE STRING "Invitation link to the Discord server")
set(LUMORA_DISCORD_APP_ID "1000000000000000001" CACHE STRING "Discord application id of the presence (19 digits)")
if(LUMORA_DISCORD_APP_ID STREQUAL "100000000000000001")
  # The earlier placeholder, one digit short, left in an older cache.
  set_property(CACHE LUMORA_DISCORD_APP_ID PROPERTY VALUE "1000000000000000001")
endif()
set(LUMORA_URL_ICONA_PRESENZA "https://www.lumora.example/icona-discord.png" CACHE STRING "Large image of the presence")
set(LUMORA_ID_PRODOTTO_STORE "9NESEMPIO000" CACHE STRING "Store product id of the client (12 letters and digits)")
# Base64 of a minisign public-key file (the two lines "untrusted comment: ..." and the
# key, 113 bytes, 152 Base64 characters). The default key's secret half was never kept,
# so nothing can be signed for it: a release build passes the project's own key.
set(LUMORA_CHIAVE_PUBBLICA_PREDEFINITA
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzk5OENDNkE1NDI5MTJDQgpSV1RMRWlsVWFzeVllVit5cGRtRjhLZjV5ZUIvelpkZHdEWHFCcmRHcGg3VmpXNXJNbzlGUlgxcQo=")
set(LUMORA_CHIAVE_PUBBLICA "${LUMORA_CHIAVE_PUBBLICA_PREDEFINITA}" CACHE STRING
    "Updater public key: Base64 of the two-line minisign public-key file")
if(LUMORA_CHIAVE_PUBBLICA STREQUAL "")
  # An empty value (left in an older cache) means "not given".
  set_property(CACHE LUMORA_CHIAVE_PUBBLICA PROPERTY VALUE "${LUMORA_CHIAVE_PUBBLICA_PREDEFINITA}")
endif()
