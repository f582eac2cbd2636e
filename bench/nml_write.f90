! The namelist WRITE nml_write_bench times in the library, as gfortran runs
! it: nml_write N MODE FILE.  A group of 20 objects, ten REAL(8) scalars and
! ten REAL(8) arrays of 1,000 values, written N times (mode 1), or written
! once and read back N times after a REWIND (mode 2); mode 0 only makes the
! values and opens and closes the file (the bench takes its time off).
program nml_write
  implicit none
  integer(8) :: n, i, j
  integer :: mode
  character(len=256) :: arg, path
  real(8) :: s0, s1, s2, s3, s4, s5, s6, s7, s8, s9
  real(8) :: a0(1000), a1(1000), a2(1000), a3(1000), a4(1000), a5(1000), a6(1000), a7(1000), a8(1000), a9(1000)
  namelist /grid/ s0, a0, s1, a1, s2, a2, s3, a3, s4, a4, s5, a5, s6, a6, s7, a7, s8, a8, s9, a9
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, path)
  do j = 1, 1000
    a0(j) = 1.0d0 + mod(j * 7919_8, 999000_8) / 1000.0d0
  end do
  a1 = a0 * 3; a2 = a0 * 5; a3 = a0 * 7; a4 = a0 * 11
  a5 = -a0; a6 = a0 / 3; a7 = a0 / 7; a8 = a0 * 1d10; a9 = a0 * 1d-10
  s0 = 0.5d0; s1 = 1.25d0; s2 = -3d0; s3 = 1d100; s4 = 1d-100
  s5 = 7d0; s6 = 1d0 / 3; s7 = 2d0 / 3; s8 = 12345.678d0; s9 = -0.001d0
  open (21, file=trim(path), form='formatted')
  if (mode == 1) then
    do i = 1, n
      write (21, nml=grid)
    end do
  else if (mode == 2) then
    write (21, nml=grid)
    do i = 1, n
      rewind (21)
      read (21, nml=grid)
    end do
  end if
  close (21)
end program
