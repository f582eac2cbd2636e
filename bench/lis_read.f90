! The READ statements lis_read_bench times in the library, as gfortran runs
! them: lis_read N MODE FILE.  Mode 0 only allocates and opens and closes
! the file (the bench takes its time off the other modes); 1 reads N lines
! of three REAL(8) with READ (u,*) a, b, c; 2 reads an array of N REAL(8)
! with one READ (u,*) x.  The sum of what was read goes to standard output.
program lis_read
  implicit none
  integer(8) :: n, i
  integer :: mode
  character(len=256) :: arg, path
  real(8) :: a, b, c, s
  real(8), allocatable :: x(:)
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, path)
  allocate (x(n))
  s = 0
  open (21, file=trim(path), form='formatted', status='old')
  select case (mode)
  case (1)
    do i = 1, n
      read (21, *) a, b, c
      s = s + a + b + c
    end do
  case (2)
    read (21, *) x
    s = sum(x)
  end select
  close (21)
  print *, s
end program lis_read
