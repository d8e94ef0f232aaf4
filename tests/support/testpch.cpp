// The source of the object libraries that build the test programs' shared
// precompiled headers (_tolmarc_add_test_pchs in cmake/TolmarcHelpers.cmake);
// the headers themselves are all it needs.
