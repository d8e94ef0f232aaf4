// The source of the object libraries that build the shared precompiled headers
// of the libraries and the test programs (cmake/TolmarcHelpers.cmake); the
// headers themselves are all it needs.
