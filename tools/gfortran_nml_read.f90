! Writes the namelist group of tests/namelist/nml_read_gfortran_test.cpp
! twice (DELIM='APOSTROPHE' and 'QUOTE') and then the bits of its real
! values in hexadecimal, so that the test can check that reading the text
! gives the very values gfortran wrote; tools/gen_nml_write.py stores the
! output as the fixture.
program gfortran_nml_read
  implicit none
  real(8) :: d(6)
  real(4) :: f(3)
  integer(8) :: k(2)
  integer(1) :: b
  logical :: l(2)
  character(7) :: s(2)
  complex(8) :: z
  namelist /deck/ d, f, k, b, l, s, z
  d = [1d0 / 3, 0.1d0, 1d-300, huge(1d0), tiny(1d0), transfer(1_8, 1d0)]
  f = [1.0 / 3, 0.1, huge(1.0)]
  k = [huge(1_8), -huge(1_8) - 1]
  b = -128
  l = [.true., .false.]
  s = ["it's   ", 'a "b" c']
  z = cmplx(1d0 / 7, -2d0 / 3, kind=8)
  write (*, nml=deck, delim='apostrophe')
  write (*, nml=deck, delim='quote')
  write (*, '(6z17.16)') d
  write (*, '(3z9.8)') f
  write (*, '(2z17.16)') z
end program
