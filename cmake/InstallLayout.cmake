# Where `cmake --install` puts things (GNU layout under the prefix): the demo and its tools in
# bin, its content archive, the first copies of its sync files and its icon-less desktop entry
# under share. The demo finds its content from its own folder through
# GRUMBLEFERN_INSTALLED_DATA_FROM_BIN.
include(GNUInstallDirs)
set(GRUMBLEFERN_INSTALLED_DATA_DIR ${CMAKE_INSTALL_DATADIR}/grumblefern)
file(RELATIVE_PATH GRUMBLEFERN_INSTALLED_DATA_FROM_BIN
    /${CMAKE_INSTALL_BINDIR} /${GRUMBLEFERN_INSTALLED_DATA_DIR})
